#pragma once
// The game program: settings, the device's data directory, the engine with the game on
// it, a window with sound or none, and the frame loop until the window closes, the
// process is stopped (SIGINT, SIGTERM) or --seconds have passed.

#include <iosfwd>
#include <string>

#include "apps/beaver/beaver_options.h"

namespace platform::engine {
class Engine;
}

namespace beaver {

// Returns the exit status: 0, 1 when the game cannot start, 2 for a bad data directory
// or settings file. Lines for the user go to `out` (a report of the state at the end of
// a headless run) and `err`.
int runBeaver(const BeaverOptions& options, std::ostream& out, std::ostream& err);

// One line per thing a headless run shows: the scene, the catalog, the player's values,
// each prize the cloud gave with its counts and draw weight.
std::string report(const platform::engine::Engine& engine);

}  // namespace beaver
