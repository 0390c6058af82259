// engine_scene_demo: the engine's facilities in one scene, headless or in a window.

#include <cstdlib>
#include <iostream>
#include <string>
#include <string_view>

#include "apps/engine-scene-demo/demo_app.h"

namespace {

// Printed to standard output for --help, and to standard error for an unknown argument or a
// missing value. The defaults named here repeat those in the code, so change both together.
constexpr std::string_view kUsage =
    R"(usage: engine_scene_demo [--headless] [--seconds N] [--screenshot FILE] [--assets DIR]

Runs the engine demo scene: two walkers on a lane stopped by a ray, a trigger gate, an
animated state, a strip of cards that snaps to its centre, a drop-down list, a text input
field and Chinese text.

  --headless         no window: fixed steps, a scripted player taps, drags and types,
                     then a report of what happened is printed
  --seconds N        run N seconds (headless default 6; a window runs until closed)
  --screenshot FILE  save the last frame as a PNG file (headless too)
  --assets DIR       the asset folder (default: the source tree's assets/)
  --help             this text
)";

}  // namespace

// Arguments are handled from left to right, so a later repeat of an option wins and --help ends
// the program as soon as it is reached. Bad arguments give status 2; otherwise the status comes
// from runDemo.
int main(int argc, char** argv) {
    platform::engine::demo::DemoOptions options;
    // The build supplies this default path as a macro; --assets replaces it.
    options.assets = ENGINE_SCENE_DEMO_ASSETS;
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        // Captures i by reference and moves it on, so the loop does not read the value as an
        // option: for `--seconds 5` at i = 1 it returns argv[2], and the loop goes on at 3. It
        // never returns null, because a missing value exits.
        auto value = [&]() -> const char* {
            if (i + 1 >= argc) {
                std::cerr << "engine_scene_demo: " << arg << " needs a value\n" << kUsage;
                std::exit(2);
            }
            return argv[++i];
        };
        if (arg == "--help" || arg == "-h") {
            std::cout << kUsage;
            return 0;
        }
        if (arg == "--headless") {
            options.headless = true;
        } else if (arg == "--seconds") {
            const char* text = value();
            char* end = nullptr;
            options.seconds = std::strtod(text, &end);
            // Rejects text without a number, trailing characters as in `5s`, and values outside
            // the range. Writing !(x > 0) also catches NaN, for which every ordering comparison is
            // false, and the upper bound catches infinity. Zero is refused because in DemoOptions
            // it means that no time was given.
            if (end == text || *end != '\0' || !(options.seconds > 0) || options.seconds > 86400) {
                std::cerr << "engine_scene_demo: --seconds wants a number of seconds above 0\n";
                return 2;
            }
        } else if (arg == "--screenshot") {
            options.screenshot = value();
        } else if (arg == "--assets") {
            options.assets = value();
        } else {
            std::cerr << "engine_scene_demo: unknown argument '" << arg << "'\n" << kUsage;
            return 2;
        }
    }
    return platform::engine::demo::runDemo(options, std::cout);
}
