#include "apps/beaver/beaver_app.h"

// How this file is organised: the stop signals, the report, then runBeaver: set-up in
// order, the frame loop in its phases, clean-up in the reverse order of the set-up.

#include <fmt/format.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <optional>
#include <ostream>
#include <thread>

#include "apps/beaver/beaver_world.h"
#include "game/cloud/game_cloud_setup.h"
#include "game/cloud/game_settings.h"
#include "game/prizes/data_base.h"
#include "game/prizes/prize_item.h"
#include "game/progression/game_manager.h"
#include "platform/engine/audio/audio_system.h"
#include "platform/engine/audio/headless_audio_backend.h"
#include "platform/engine/audio/sdl_mixer_backend.h"
#include "platform/engine/device/device.h"
#include "platform/engine/engine.h"
#include "platform/engine/script/ui_script.h"
#include "platform/engine/sdl/sdl_frontend.h"
#include "platform/log/log.h"
#include "platform/prefs/data_directory.h"
#include "sdk/sdk.h"

namespace beaver {
namespace {

constexpr double kFramesPerSecond = 60;

std::atomic<bool> stopSignalled{false};

extern "C" void onStopSignal(int) {
    stopSignalled.store(true);
}

// SIGINT and SIGTERM end the loop like a closed window, while this lives.
class StopSignals {
  public:
    StopSignals() {
        stopSignalled.store(false);
        previousInterrupt_ = std::signal(SIGINT, onStopSignal);
        previousTerminate_ = std::signal(SIGTERM, onStopSignal);
    }
    ~StopSignals() {
        std::signal(SIGINT, previousInterrupt_);
        std::signal(SIGTERM, previousTerminate_);
    }
    StopSignals(const StopSignals&) = delete;
    StopSignals& operator=(const StopSignals&) = delete;

  private:
    void (*previousInterrupt_)(int) = SIG_DFL;
    void (*previousTerminate_)(int) = SIG_DFL;
};

// The data directory of this device: made when missing (only its user may enter it).
bool prepareDataDirectory(const std::filesystem::path& directory, std::ostream& err) {
    std::error_code error;
    if (std::filesystem::exists(directory, error) &&
        !std::filesystem::is_directory(directory, error)) {
        err << "beaver: --data-dir " << directory.string() << " is not a directory\n";
        return false;
    }
    if (!std::filesystem::exists(directory, error)) {
        std::filesystem::create_directories(directory, error);
        if (error) {
            err << "beaver: --data-dir " << directory.string()
                << " cannot be made: " << error.message() << "\n";
            return false;
        }
        std::filesystem::permissions(directory, std::filesystem::perms::owner_all, error);
    }
    return true;
}

}  // namespace

std::string report(const platform::engine::Engine& engine) {
    std::string lines =
        fmt::format("scene {} '{}'\n", engine.activeScene().buildIndex, engine.activeScene().name);
    if (const game::DataBase* catalog = game::DataBase::instance) {
        std::string units;
        for (const auto& [name, unit] : catalog->角色字典) {
            units += (units.empty() ? "" : ", ") + name;
        }
        lines += fmt::format("catalog: {} units ({}), {} enemy kinds, {} branches\n",
                             catalog->角色字典.size(), units, catalog->Enemy.size(),
                             catalog->分店店名字典.size());
    }
    if (const game::GameManager* manager = game::GameManager::instance) {
        lines +=
            fmt::format("player: stamina {}/{}, XP {}, carrots {}, level {} of {}\n",
                        manager->CurrentStamina, manager->maxStamina, manager->xp, manager->胡蘿蔔,
                        manager->PartOneCurrentLevelNumber, manager->PartOneMaxLevel);
    }
    if (const game::DataBase* catalog = game::DataBase::instance) {
        for (const auto& prize : catalog->獎品庫) {
            lines += fmt::format("prize {}: held {}, stock {}, weight {:g}{}\n", prize->prizeString,
                                 prize->數量, prize->Quantity, prize->抽獎機率,
                                 prize->已售完 ? ", sold out" : "");
        }
    }
    return lines;
}

int runBeaver(const BeaverOptions& options, std::ostream& out, std::ostream& err) {
    namespace engine_ns = platform::engine;
    namespace script_ns = platform::engine::script;

    // ---- set-up, in order ----
    // 1. The game's configuration; its errors name the field, never a value.
    game::GameSettings settings;
    try {
        settings = game::loadGameSettings(options.settingsFile);
    } catch (const game::GameSettingsError& e) {
        err << "beaver: " << e.what() << "\n";
        return kUsageError;
    }
    platform::log::info("beaver: settings from {} (web API {}://{})", options.settingsFile.string(),
                        settings.webApiScheme, settings.webApiHost);
    // The script, checked whole before anything starts.
    std::optional<script_ns::UiScript> script;
    if (!options.script.empty()) {
        try {
            script = script_ns::UiScript::load(options.script);
        } catch (const script_ns::UiScriptError& e) {
            err << "beaver: --script " << e.what() << "\n";
            return kUsageError;
        }
    }
    // 2. This device's data, before anything opens the preferences or the secrets.
    if (!options.dataDir.empty()) {
        if (!prepareDataDirectory(options.dataDir, err)) {
            return kUsageError;
        }
        platform::setUserDataDirectory(options.dataDir);
    }
    // 3. The engine, and the game on it (scene 0 builds in the first turn).
    engine_ns::Engine engine;
    std::unique_ptr<BeaverWorld> world;
    try {
        world = std::make_unique<BeaverWorld>(engine, options.assets);
    } catch (const std::exception& e) {
        err << "beaver: the game's data cannot be loaded: " << e.what() << "\n";
        return 1;
    }
    // The SDK for this engine, and the cloud side of the game on it, before the start-up
    // scene builds in the first turn.
    cloud::SdkSetup sdkSetup = cloud::defaultSdkSetup();
    sdkSetup.engine = &engine;
    sdkSetup.webApiHost = settings.webApiHost;
    sdkSetup.https = settings.webApiScheme == "https";
    if (!settings.extraCaFile.empty()) {
        sdkSetup.extraCaFile = settings.extraCaFile;
    }
    cloud::Sdk sdk = cloud::start(sdkSetup);
    game::GameCloudSetup::Parts cloudParts;
    cloudParts.settings = settings;
    cloudParts.merchantDevice = options.merchant;
    game::GameCloudSetup::install(engine, std::move(cloudParts));
    engine_ns::device::Device::of(engine).setDayPeriods(settings.culture);
    // 4. The window and sound, unless headless.
    engine_ns::sdl::SdlFrontend* window = nullptr;
    if (!options.headless) {
        std::string error;
        auto opened = engine_ns::sdl::SdlFrontend::open(world->windowOptions(), &error);
        if (!opened) {
            err << "beaver: the window cannot be opened: " << error << "\n";
            return 1;
        }
        window = opened.get();
        engine.setFrontend(std::move(opened));
        engine_ns::audio::AudioSystem::of(engine).setBackend(
            std::make_unique<engine_ns::audio::SdlMixerBackend>(options.assets));
    }
    // 5. Stop requests from outside.
    auto signals = std::make_unique<StopSignals>();
    // 6. The script's player, once scene 0 has built.
    std::unique_ptr<script_ns::UiScriptRunner> player;

    // ---- the frame loop ----
    using Clock = std::chrono::steady_clock;
    const auto frameTime = std::chrono::duration_cast<Clock::duration>(
        std::chrono::duration<double>(1.0 / kFramesPerSecond));
    const auto started = Clock::now();
    auto last = started;
    bool stopping = false;
    int status = 0;
    while (!engine.hasQuit()) {
        // Phase 1, time: the real seconds since the last turn.
        const auto now = Clock::now();
        const double delta = std::chrono::duration<double>(now - last).count();
        last = now;

        // Phase 2, stop: at a signal or the end of --seconds, the last frame as it stands
        // goes into the report and the screenshot (drawn here without a window; a window
        // saves the frame it presents in the turn below), then the turn below quits.
        const double elapsed = std::chrono::duration<double>(now - started).count();
        const bool timeUp = options.seconds > 0 && elapsed >= options.seconds;
        const bool played = player && player->done();
        if (!stopping && (stopSignalled.load() || timeUp || played)) {
            stopping = true;
            if (player && player->failed()) {
                err << "beaver: " << player->failure() << "\n";
                status = 1;
            } else if (player && !player->done()) {
                err << "beaver: the script " << options.script.string() << " had not ended\n";
                status = 1;
            }
            out << report(engine);
            if (!options.screenshot.empty()) {
                if (window != nullptr) {
                    window->requestScreenshot(options.screenshot);
                } else if (engine_ns::sdl::renderToPng(engine, options.screenshot,
                                                       world->windowOptions())) {
                    out << "screenshot: " << options.screenshot << "\n";
                } else {
                    status = 1;
                }
            }
            engine.requestQuit();
        }

        // Phase 3, the turn: the window's input, posted work, fixed steps, the frame and
        // its drawing, and at the end a scene load or the quit (engine.h has the order).
        engine.tick(delta);

        // Phase 4, start-up check: the first turn built scene 0, or the game cannot run;
        // then the scene asked for, if another.
        if (engine.time().frameCount() == 1) {
            if (!world->startError().empty()) {
                err << "beaver: the start-up scene cannot be built: " << world->startError()
                    << "\n";
                status = 1;
                stopping = true;
                engine.requestQuit();
            } else if (options.scene != BeaverWorld::kStartScene &&
                       !engine.loadScene(options.scene)) {
                err << "beaver: --scene " << options.scene << " is not in the scene list\n";
                status = kUsageError;
                stopping = true;
                engine.requestQuit();
            } else if (script) {
                script_ns::UiScriptHost host;
                host.out = &out;
                host.screenshot = [&engine, &world](const std::string& path) {
                    return engine_ns::sdl::renderToPng(engine, path, world->windowOptions());
                };
                player = std::make_unique<script_ns::UiScriptRunner>(engine, std::move(*script),
                                                                     std::move(host));
            }
        }

        // Phase 5, pace: sleep until the next frame is due.
        std::this_thread::sleep_until(now + frameTime);
    }

    // ---- clean-up, in the reverse order of the set-up ----
    // The quit has already sent its notices and ended every scene object.
    // 6. The script's player.
    player.reset();
    // The SDK: what the quit left of the connections, their threads, the HTTP client.
    if (!sdk.shutdown()) {
        err << "beaver: some messaging thread did not end in time\n";
    }
    // 5. The stop signals go back to what they were.
    signals.reset();
    // 4. The window and the sound close.
    const int screenshotsSaved = window != nullptr ? window->screenshotsSaved() : 0;
    if (window != nullptr) {
        window = nullptr;
        engine.setFrontend(std::make_unique<engine_ns::HeadlessFrontend>());
        engine_ns::audio::AudioSystem::of(engine).setBackend(
            std::make_unique<engine_ns::audio::HeadlessAudioBackend>());
        if (!options.screenshot.empty() && status == 0) {
            if (screenshotsSaved == 0) {
                err << "beaver: no screenshot was saved\n";
                status = 1;
            } else {
                out << "screenshot: " << options.screenshot << "\n";
            }
        }
    }
    // 3. The game goes, then the engine (at the return).
    world.reset();
    // 2. and 1.: the data directory and the settings need no undoing.
    return status;
}

}  // namespace beaver
