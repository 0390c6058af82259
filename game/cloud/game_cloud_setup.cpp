/*
 * Completes the program's cloud parts with defaults and keeps one setup per engine. A first
 * install and a later one both go through fill, so the accessors that dereference the stored
 * pointers or call the network check find them set.
 */
#include "game/cloud/game_cloud_setup.h"

#include "platform/engine/engine.h"
#include "platform/prefs/preferences.h"
#include "platform/reachability/reachability.h"
#include "platform/secret/secret_store.h"

namespace game {

GameCloudSetup::GameCloudSetup(Parts parts) {
    fill(std::move(parts));
}

void GameCloudSetup::fill(Parts parts) {
    if (!parts.services) {
        parts.services = makeSdkCloudServices();
    }
    if (!parts.messages) {
        parts.messages = makeSdkCloudMessages();
    }
    if (parts.preferences == nullptr) {
        parts.preferences = &platform::Preferences::instance();
    }
    if (parts.secrets == nullptr) {
        parts.secrets = &platform::SecretStore::instance();
    }
    if (!parts.networkReachable) {
        parts.networkReachable = [] {
            return platform::isReachable(platform::currentReachability());
        };
    }
    // A refill replaces the parts as a whole: services and messages from an earlier install are
    // destroyed here, and references to them end.
    parts_ = std::move(parts);
}

GameCloudSetup& GameCloudSetup::install(platform::engine::Engine& engine, Parts parts) {
    if (GameCloudSetup* existing = find(engine)) {
        // Refilled in place, so pointers to the setup itself stay valid.
        existing->fill(std::move(parts));
        return *existing;
    }
    auto& added =
        engine.addSubsystem(std::unique_ptr<GameCloudSetup>(new GameCloudSetup(std::move(parts))));
    return static_cast<GameCloudSetup&>(added);
}

GameCloudSetup* GameCloudSetup::find(platform::engine::Engine& engine) {
    return engine.findSubsystem<GameCloudSetup>();
}

}  // namespace game
