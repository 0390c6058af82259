#pragma once
// The command line of the game program.

#include <filesystem>
#include <optional>
#include <string>

namespace beaver {

struct BeaverOptions {
    bool headless = false;
    double seconds = 0;                  // 0: until the window closes or the process is stopped
    std::string screenshot;              // PNG of the last frame, when set (needs seconds)
    std::filesystem::path dataDir;       // empty: the user's data directory
    std::filesystem::path settingsFile;  // empty: <assets>/settings/dev.json
    std::filesystem::path assets;        // the asset folder
    bool merchant = false;               // a store's device
    int scene = 0;  // the scene to go to once the start-up scene has built (developers)
    std::filesystem::path script;  // a UI script to play once scene 0 has built; empty: none
};

// What the command line asks for: options to run with, or an exit status with the text
// to print (the help on standard output, a usage error on standard error).
struct ParsedCommandLine {
    std::optional<BeaverOptions> options;
    int exitStatus = 0;
    std::string output;
    std::string error;
};

inline constexpr int kUsageError = 2;

// `defaultAssets` is used when --assets is not given.
ParsedCommandLine parseCommandLine(int argc, const char* const* argv,
                                   const std::filesystem::path& defaultAssets);

}  // namespace beaver
