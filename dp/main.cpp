// dp: the central peer of the messaging service. Logs in with its account, enters the
// shared scene, answers the devices' look-ups, tracks the merchant devices and the
// stores' stock, and keeps what it knows in its durable store. SIGINT or SIGTERM stop
// it in order; a second one stops it at once.

#include <CLI/CLI.hpp>
#include <csignal>
#include <cstdlib>
#include <iostream>
#include <optional>
#include <string>

#include "dp/dp_service.h"
#include "dp/durable_store.h"
#include "dp/sdk_peer_session.h"
#include "dp/service_driver.h"
#include "dp/settings.h"
#include "platform/engine/engine.h"
#include "platform/engine/game_object.h"
#include "platform/engine/real_time_loop.h"
#include "platform/log/log.h"
#include "platform/random/random_generator.h"

namespace {

constexpr int kUsageError = 2;
constexpr double kTurnsPerSecond = 50;

volatile std::sig_atomic_t stopRequests = 0;

extern "C" void onStopSignal(int) {
    stopRequests = stopRequests + 1;
}

void installStopSignals() {
    struct sigaction action {};
    action.sa_handler = onStopSignal;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
}

}  // namespace

int main(int argc, char** argv) {
    CLI::App app{
        "dp: the central peer of the messaging service. It answers each device's \"getDP\" "
        "with its player id, announces the merchant devices, hands the stores' stock to "
        "devices that join late, and after a restart tells every device it knew that it is "
        "back. SIGINT or SIGTERM stop it in order."};
    std::string settingsFile;
    std::string seedFile;
    app.add_option("--settings", settingsFile,
                   "the settings file (JSON: host, caFile, gguid, certificate, sceneGuid, "
                   "userid, password, store; see dp/README.md). The password may instead come "
                   "from $CLOUDD_DP_PASSWORD, never from the command line")
        ->required();
    app.add_option("--seed", seedFile,
                   "the backend's seed file: the game GUID, certificate and shared scene of "
                   "its first game, for the keys the settings file leaves out");
    try {
        app.parse(argc, argv);
    } catch (const CLI::CallForHelp& help) {
        return app.exit(help);
    } catch (const CLI::ParseError& failure) {
        app.exit(failure);
        return kUsageError;
    }

    dp::DpSettings settings;
    try {
        settings = dp::loadSettings(settingsFile,
                                    seedFile.empty() ? std::nullopt : std::optional(seedFile),
                                    std::getenv(dp::kPasswordVariable));
    } catch (const dp::SettingsError& failure) {
        std::cerr << "dp: " << failure.what() << "\n";
        return kUsageError;
    }

    installStopSignals();
    std::optional<dp::DurableStore> store;
    try {
        store.emplace(settings.store);
    } catch (const dp::StoreError& failure) {
        platform::log::error("dp: {}", failure.what());
        return 1;
    }

    // Set-up first, tear-down in reverse: the engine outlives the SDK, whose shutdown
    // joins the messaging threads after the engine's quit disposed the connections.
    platform::engine::Engine engine;
    {
        dp::SdkRuntime sdk(engine, settings.webApi,
                           settings.store.parent_path() / "dp-preferences.json");
        dp::SdkPeerConnector connector(settings.identity);
        platform::random::RandomGenerator random;
        dp::DpService service(
            connector, *store, settings.identity.userid, settings.service,
            [&random] { return static_cast<double>(random.nextUInt32()) / 4294967296.0; });
        auto& object = engine.createObject("@dp");
        object.addComponent<dp::ServiceDriver>(service, stopRequests);
        platform::engine::runRealTime(engine, {kTurnsPerSecond, 0});
    }
    return 0;
}
