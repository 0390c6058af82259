#pragma once
// Drives an engine in real time: measures each turn's real delta with the steady clock
// and sleeps to the target frame rate, until the engine has quit. Game thread.

#include <cstdint>

namespace platform::engine {

class Engine;

struct RealTimeOptions {
    double framesPerSecond = 60;
    // Real seconds after which quit is requested; 0 runs until something requests it.
    double maxSeconds = 0;
};

// Returns the number of turns run.
std::uint64_t runRealTime(Engine& engine, const RealTimeOptions& options = {});

}  // namespace platform::engine
