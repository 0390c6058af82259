/*
 * Times a call on the steady clock, which wall clock changes do not disturb, and pads a short one
 * by sleeping on the calling thread.
 */
#include "sdk/webapi/detail/minimum_duration.h"

#include <mutex>
#include <thread>

namespace cloud::detail {
namespace {

std::mutex observerLock;  // guards holdObserver; a leaf lock
std::function<void(std::chrono::milliseconds)> holdObserver;

void observe(std::chrono::milliseconds hold) {
    std::function<void(std::chrono::milliseconds)> observer;
    {
        std::lock_guard guard(observerLock);
        // Copied under the lock and called outside it, so an observer may itself replace the
        // observer without deadlock.
        observer = holdObserver;
    }
    if (observer) {
        observer(hold);
    }
}

}  // namespace

std::chrono::milliseconds CallStopwatch::elapsed() const {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() -
                                                                 start_);
}

std::chrono::milliseconds CallStopwatch::holdToMinimum() const {
    const std::chrono::milliseconds passed = elapsed();
    std::chrono::milliseconds hold{0};
    // The threshold and the target differ: 300 ms passed gives a sleep of 1900 ms, 1999 ms gives
    // 201 ms, and 2000 ms gives none.
    if (passed < kMinimumCallDuration) {
        hold = kHeldCallDuration - passed;
        std::this_thread::sleep_for(hold);
    }
    observe(hold);
    return hold;
}

void setHoldObserverForTesting(std::function<void(std::chrono::milliseconds)> observer) {
    std::lock_guard guard(observerLock);
    holdObserver = std::move(observer);
}

}  // namespace cloud::detail
