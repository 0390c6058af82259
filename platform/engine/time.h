#pragma once
// What components read about time. Game time is real time multiplied by the time scale;
// a time scale of 0 freezes game time, fixed steps and game-time waits. Clocks are kept
// as whole nanoseconds so that two runs fed the same deltas advance identically.

#include <cstdint>

namespace platform::engine {

class Time {
  public:
    // Game seconds of the current turn's frame; inside a fixed-step call, the fixed step.
    double deltaTime() const { return seconds(inFixedStep_ ? fixedDeltaNs_ : deltaNs_); }
    // Real seconds of the current turn, not scaled and not capped.
    double unscaledDeltaTime() const { return seconds(unscaledDeltaNs_); }
    // Game seconds of one fixed step (0.02 unless configured).
    double fixedDeltaTime() const { return seconds(fixedDeltaNs_); }
    // Game seconds since the engine started, at the current frame.
    double time() const { return seconds(timeNs_); }
    // Game seconds at the current (or last) fixed step.
    double fixedTime() const { return seconds(fixedTimeNs_); }
    // Real seconds the loop has been fed since the engine started.
    double unscaledTime() const { return seconds(unscaledTimeNs_); }
    double timeScale() const { return timeScale_; }
    // Turns begun so far (the first turn is turn 1).
    std::uint64_t frameCount() const { return frameCount_; }
    // Fixed steps run so far.
    std::uint64_t fixedStepCount() const { return fixedStepCount_; }
    bool inFixedStep() const { return inFixedStep_; }

    // Game nanoseconds at the current frame; the clock that game-time waits compare with.
    std::int64_t timeNanoseconds() const { return timeNs_; }
    std::int64_t unscaledTimeNanoseconds() const { return unscaledTimeNs_; }

  private:
    friend class Engine;
    static double seconds(std::int64_t ns) { return static_cast<double>(ns) / 1e9; }

    std::int64_t deltaNs_ = 0;
    std::int64_t unscaledDeltaNs_ = 0;
    std::int64_t fixedDeltaNs_ = 20'000'000;
    std::int64_t timeNs_ = 0;
    std::int64_t fixedTimeNs_ = 0;
    std::int64_t unscaledTimeNs_ = 0;
    double timeScale_ = 1.0;
    std::uint64_t frameCount_ = 0;
    std::uint64_t fixedStepCount_ = 0;
    bool inFixedStep_ = false;
};

}  // namespace platform::engine
