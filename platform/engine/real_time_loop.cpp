/*
 * Paces an engine's turns with a steady clock: each pass ticks with the time since the previous
 * pass, then waits for the next due time, which moves on by one period per turn.
 */
#include "platform/engine/real_time_loop.h"

#include <chrono>
#include <thread>

#include "platform/engine/engine.h"

namespace platform::engine {

std::uint64_t runRealTime(Engine& engine, const RealTimeOptions& options) {
    using Clock = std::chrono::steady_clock;
    // A zero or negative rate falls back to 60, which keeps the division below valid.
    const double fps = options.framesPerSecond > 0 ? options.framesPerSecond : 60;
    const auto period =
        std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(1.0 / fps));
    const Clock::time_point start = Clock::now();
    Clock::time_point last = start;
    Clock::time_point nextFrame = start;
    bool quitAsked = false;
    std::uint64_t turns = 0;
    while (!engine.hasQuit()) {
        const Clock::time_point now = Clock::now();
        if (!quitAsked && options.maxSeconds > 0 &&
            std::chrono::duration<double>(now - start).count() >= options.maxSeconds) {
            // The loop ends on hasQuit, so a turn still follows the request; the flag keeps the
            // request to one.
            engine.requestQuit();
            quitAsked = true;
        }
        engine.tick(std::chrono::duration<double>(now - last).count());
        last = now;
        ++turns;
        nextFrame += period;
        const Clock::time_point after = Clock::now();
        if (nextFrame > after) {
            std::this_thread::sleep_until(nextFrame);
        } else {
            nextFrame = after;  // running late: do not try to catch up with a burst of turns
        }
    }
    return turns;
}

}  // namespace platform::engine
