#pragma once
// What the program gives the game's cloud component: the game's settings (the GUIDs,
// the certificate and the web API host, which never reach a log or the screen), the
// web API calls, the device's preferences and protected credential storage, and the
// network check. Installed on the engine before the start-up scene builds; `Dunvel`
// reads it when it is created. Without it `Dunvel` stays offline and says so once.
//
// Game thread.

#include <functional>
#include <memory>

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
        platform::Preferences* preferences = nullptr;  // null: the process's
        platform::SecretStore* secrets = nullptr;      // null: the process's
        std::function<bool()> networkReachable;        // empty: platform/reachability
    };

    // Adds the setup to `engine`, replacing the parts of one already there.
    static GameCloudSetup& install(platform::engine::Engine& engine, Parts parts);
    static GameCloudSetup* find(platform::engine::Engine& engine);

    const GameSettings& settings() const { return parts_.settings; }
    CloudServices& services() const { return *parts_.services; }
    platform::Preferences& preferences() const { return *parts_.preferences; }
    platform::SecretStore& secrets() const { return *parts_.secrets; }
    bool networkReachable() const { return parts_.networkReachable(); }

  private:
    explicit GameCloudSetup(Parts parts);
    void fill(Parts parts);
    Parts parts_;
};

}  // namespace game
