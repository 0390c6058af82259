#pragma once
// What the program gives the game's cloud component: the game's settings (the GUIDs,
// the certificate and the web API host, which never reach a log or the screen), the
// web API calls and the messaging sends, the device's preferences and protected
// credential storage, the network check, and whether the device is a store's. Installed on the
// engine before the start-up scene builds; `Dunvel` reads it when it is created. Without it
// `Dunvel` stays offline and says so once.
//
// Game thread.

#include <functional>
#include <memory>

#include "game/cloud/cloud_messages.h"
#include "game/cloud/cloud_services.h"
#include "game/cloud/game_settings.h"
#include "platform/engine/subsystem.h"

namespace platform {
class Preferences;
class SecretStore;
}  // namespace platform
namespace platform::engine {
class Engine;
}

namespace game {

class GameCloudSetup final : public platform::engine::Subsystem {
  public:
    struct Parts {
        GameSettings settings;
        std::unique_ptr<CloudServices> services;       // null: the SDK's
        std::unique_ptr<CloudMessages> messages;       // null: the SDK's
        platform::Preferences* preferences = nullptr;  // null: the process's
        platform::SecretStore* secrets = nullptr;      // null: the process's
        std::function<bool()> networkReachable;        // empty: platform/reachability
        bool merchantDevice = false;                   // a store's device (beaver --merchant)
    };

    // Adds the setup to `engine`, replacing the parts of one already there.
    static GameCloudSetup& install(platform::engine::Engine& engine, Parts parts);
    static GameCloudSetup* find(platform::engine::Engine& engine);

    const GameSettings& settings() const { return parts_.settings; }
    CloudServices& services() const { return *parts_.services; }
    CloudMessages& messages() const { return *parts_.messages; }
    platform::Preferences& preferences() const { return *parts_.preferences; }
    platform::SecretStore& secrets() const { return *parts_.secrets; }
    bool networkReachable() const { return parts_.networkReachable(); }
    bool merchantDevice() const { return parts_.merchantDevice; }

  private:
    explicit GameCloudSetup(Parts parts);
    void fill(Parts parts);
    Parts parts_;
};

}  // namespace game
