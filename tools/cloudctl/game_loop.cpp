/*
 * Turns the engine at a steady pace until a condition holds, queues work for it from other
 * threads, and ends it with one last turn.
 */
#include "tools/cloudctl/game_loop.h"

#include <chrono>
#include <thread>

namespace cloudctl {

void GameLoop::runUntil(const std::function<bool()>& done) {
    using Clock = std::chrono::steady_clock;
    const auto turn =
        std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(kTurnSeconds));
    auto last = Clock::now();
    while (!done() && !runner_.engine().hasQuit()) {
        const auto now = Clock::now();
        runner_.step(std::chrono::duration<double>(now - last).count());
        last = now;
        if (done()) {
            return;
        }
        // Counted from the turn's start, so 5 ms of work leaves 15 ms of sleep, and a turn longer
        // than 20 ms is followed at once by the next.
        std::this_thread::sleep_until(now + turn);
    }
}

bool GameLoop::post(std::function<void()> work) {
    return runner_.engine().post(std::move(work));
}

void GameLoop::quit() {
    if (runner_.engine().hasQuit()) {
        return;
    }
    runner_.engine().requestQuit();
    // The request alone runs nothing; this turn carries it out.
    runner_.step(kTurnSeconds);
}

}  // namespace cloudctl
