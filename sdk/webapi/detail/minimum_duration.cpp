#include "sdk/webapi/detail/minimum_duration.h"

#include <mutex>
#include <thread>

#include "sdk/webapi/call_hold_observer.h"

namespace cloud::detail {
namespace {

std::mutex observerLock;  // guards holdObserver; a leaf lock
CallHoldObserver holdObserver;

void observe(std::chrono::milliseconds hold) {
    CallHoldObserver observer;
    {
        std::lock_guard guard(observerLock);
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
    if (passed < kMinimumCallDuration) {
        hold = kHeldCallDuration - passed;
        std::this_thread::sleep_for(hold);
    }
    observe(hold);
    return hold;
}

}  // namespace cloud::detail

namespace cloud {

void setCallHoldObserverForTesting(CallHoldObserver observer) {
    std::lock_guard guard(detail::observerLock);
    detail::holdObserver = std::move(observer);
}

}  // namespace cloud
