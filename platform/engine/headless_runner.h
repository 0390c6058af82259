#pragma once
// An engine without a window, driven turn by turn with a clock the caller controls:
// what tests and headless tools run the game with. Game thread (the constructing thread).

#include <chrono>
#include <cstdint>
#include <functional>

#include "platform/engine/engine.h"
#include "platform/engine/real_time_loop.h"

namespace platform::engine {

class HeadlessRunner {
  public:
    static constexpr double kDefaultDelta = 1.0 / 60;

    explicit HeadlessRunner(EngineSettings settings = {}) : engine_(settings) {}

    Engine& engine() { return engine_; }

    // One turn fed `realDelta` seconds of real time.
    void step(double realDelta = kDefaultDelta) { engine_.tick(realDelta); }
    // Turns of `dt` until `seconds` of real time have been fed (the last turn may end
    // past it by less than `dt`); stops early when the engine quits. Returns the turns.
    std::uint64_t runFor(double seconds, double dt = kDefaultDelta);
    // Turns of `dt` until `done` holds (checked before the first turn and after each),
    // at most `maxTurns`. Returns whether it held.
    bool runUntil(const std::function<bool()>& done, int maxTurns, double dt = kDefaultDelta);
    // The same, bounded by wall-clock time instead of a turn count, yielding between
    // turns: for waiting on other threads, whose progress no number of turns guarantees.
    bool runUntilWithin(const std::function<bool()>& done, std::chrono::milliseconds limit,
                        double dt = kDefaultDelta);
    // Real time until the engine quits (see runRealTime). Returns the turns.
    std::uint64_t run(const RealTimeOptions& options = {}) { return runRealTime(engine_, options); }

  private:
    Engine engine_;
};

}  // namespace platform::engine
