/*
 * Turns the command line into a ParsedCommandLine that holds either options to run with or an exit
 * status with its text. Values go into local variables first, are checked together, and move into
 * the result last, so every early return leaves parsed.options empty, which is how main tells a
 * run from help or an error. No settings file, script or scene list is read here; runBeaver finds
 * out later whether they are usable.
 */
#include "apps/beaver/beaver_options.h"

#include <CLI/CLI.hpp>

namespace beaver {

ParsedCommandLine parseCommandLine(int argc, const char* const* argv,
                                   const std::filesystem::path& defaultAssets) {
    CLI::App app{
        "beaver: the lane-battle game with its prize lottery. Opens a 960x540 window (it "
        "scales when resized), or runs the same scenes without one.\n"
        "Exit status: 0 after a normal end, 1 when the game cannot start, 2 for bad "
        "options, a bad settings file or data directory."};
    app.name("beaver");
    BeaverOptions options;
    std::string dataDir;
    std::string settings;
    std::string assets = defaultAssets.string();
    std::string script;
    app.add_flag("--headless", options.headless,
                 "no window: the same scenes, for tests and "
                 "scripted runs (stop it with SIGINT/SIGTERM)");
    // The range starts above zero, so --seconds 0 is refused and a 0 in BeaverOptions means that
    // no limit was given. The upper bound is one day.
    app.add_option("--seconds", options.seconds, "run N seconds of real time, then quit")
        ->check(CLI::Range(0.001, 86400.0));
    app.add_option("--screenshot", options.screenshot,
                   "save the last frame as a PNG file (needs --seconds or --script)");
    app.add_option("--script", script,
                   "play FILE once the start-up scene has built: one UI action per line (tap, "
                   "type, wait-shown, screenshot, ...; see platform/engine/script/README.md); "
                   "quit when it ends, exit 1 naming the line of an action that fails or "
                   "times out, 2 for a script that cannot be read");
    app.add_option("--data-dir", dataDir,
                   "keep this device's preferences and remembered password in DIR (several "
                   "devices on one machine; default: the user's data directory)");
    app.add_option("--settings", settings,
                   "the game's configuration: GUIDs, certificate, web API host (default: "
                   "<assets>/settings/dev.json, the development backend's)");
    app.add_option("--assets", assets, "the asset folder (default: the source tree's assets/)");
    app.add_flag("--merchant", options.merchant,
                 "run as a store's device: after the login (the store's merchant account), "
                 "the store key, then the store's desk with its stock and the players' "
                 "requests");
    // Only the sign is checked here: a number that is missing from the scene list passes and is
    // refused by runBeaver after the first turn.
    app.add_option("--scene", options.scene,
                   "go on to scene N once the start-up scene has built (for looking at one "
                   "screen; the scene list is in assets/scenes/game_scenes.json)")
        ->check(CLI::NonNegativeNumber);

    ParsedCommandLine parsed;
    // In CLI11 CallForHelp derives from ParseError, so it has to be caught first; otherwise --help
    // would end as a usage error with status 2 instead of 0.
    try {
        app.parse(argc, argv);
    } catch (const CLI::CallForHelp&) {
        parsed.output = app.help();
        return parsed;
    } catch (const CLI::ParseError& e) {
        parsed.exitStatus = kUsageError;
        parsed.error = "beaver: " + std::string(e.what()) + "\nRun with --help for more.\n";
        return parsed;
    }
    if (!options.screenshot.empty() && options.seconds <= 0 && script.empty()) {
        parsed.exitStatus = kUsageError;
        parsed.error =
            "beaver: --screenshot needs --seconds or --script (the screenshot is the last "
            "frame)\n";
        return parsed;
    }
    options.script = script;
    options.dataDir = dataDir;
    options.assets = assets;
    // The default follows the chosen asset folder, so it is worked out after the parse: --assets
    // /tmp/a without --settings gives /tmp/a/settings/dev.json.
    options.settingsFile = settings.empty() ? options.assets / "settings" / "dev.json"
                                            : std::filesystem::path(settings);
    parsed.options = std::move(options);
    return parsed;
}

}  // namespace beaver
