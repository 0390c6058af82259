/*
 * Drives the engine by repeated ticks until a span of time, a condition or a limit is reached, and
 * stops early once the engine has quit.
 */
#include "platform/engine/headless_runner.h"

#include <cmath>
#include <thread>

namespace platform::engine {

std::uint64_t HeadlessRunner::runFor(double seconds, double dt) {
    // Written as negations so that NaN is rejected along with zero and negative values.
    if (!(dt > 0) || !(seconds > 0)) {
        return 0;
    }
    // A tolerance so that 1.0 / 0.02 is 50 turns, not 51.
    const auto turns = static_cast<std::uint64_t>(std::ceil(seconds / dt - 1e-9));
    std::uint64_t run = 0;
    // A turn during which the engine quits is still counted, since the check comes before the next
    // tick.
    while (run < turns && !engine_.hasQuit()) {
        engine_.tick(dt);
        ++run;
    }
    return run;
}

bool HeadlessRunner::runUntil(const std::function<bool()>& done, int maxTurns, double dt) {
    // A condition that already holds succeeds even with maxTurns of zero.
    if (done()) {
        return true;
    }
    for (int turn = 0; turn < maxTurns && !engine_.hasQuit(); ++turn) {
        engine_.tick(dt);
        if (done()) {
            return true;
        }
    }
    return false;
}

bool HeadlessRunner::runUntilWithin(const std::function<bool()>& done,
                                    std::chrono::milliseconds limit, double dt) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    // The condition is tested before the deadline, so one met in the last turn succeeds even if
    // time has run out. A long tick is not interrupted.
    while (!done()) {
        if (engine_.hasQuit() || std::chrono::steady_clock::now() >= deadline) {
            return false;
        }
        engine_.tick(dt);
        std::this_thread::yield();
    }
    return true;
}

}  // namespace platform::engine
