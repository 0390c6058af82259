#include "platform/thread/detail/reset_event_core.h"

namespace platform {

std::string_view waitResultName(WaitResult result) {
    switch (result) {
        case WaitResult::signalled:
            return "signalled";
        case WaitResult::timedOut:
            return "timed out";
        case WaitResult::stopped:
            return "stopped";
        case WaitResult::disposed:
            return "disposed";
    }
    return "unknown";
}

}  // namespace platform

namespace platform::detail {

ResetEventCore::ResetEventCore(bool initiallySet, bool autoReset)
    : autoReset_(autoReset), signalled_(initiallySet) {}

// Notifying under the lock lets a woken waiter destroy the event as soon as its
// wait returns: set() touches nothing after the unlock.
void ResetEventCore::set() {
    std::lock_guard lock(mutex_);
    if (disposed_) {
        return;
    }
    signalled_ = true;
    if (autoReset_) {
        changed_.notify_one();
    } else {
        changed_.notify_all();
    }
}

void ResetEventCore::reset() {
    std::lock_guard lock(mutex_);
    signalled_ = false;
}

bool ResetEventCore::isSet() const {
    std::lock_guard lock(mutex_);
    return signalled_ && !disposed_;
}

void ResetEventCore::dispose() {
    std::lock_guard lock(mutex_);
    disposed_ = true;
    signalled_ = false;
    changed_.notify_all();
}

bool ResetEventCore::isDisposed() const {
    std::lock_guard lock(mutex_);
    return disposed_;
}

ResetEventCore::Clock::time_point ResetEventCore::deadlineAfter(Clock::duration timeout) {
    const auto now = Clock::now();
    if (timeout <= Clock::duration::zero()) {
        return now;
    }
    // Beyond this a wait is "for ever" in practice; keeps the sum and the clock's
    // conversion to the system call far from overflow.
    constexpr Clock::duration longest = std::chrono::hours(24 * 365 * 10);
    if (timeout > longest) {
        return now + longest;
    }
    return now + timeout;
}

void ResetEventCore::WakeOnStop::operator()() const {
    std::lock_guard lock(core->mutex_);
    core->changed_.notify_all();
}

std::optional<WaitResult> ResetEventCore::settledLocked(const std::stop_token* stop) {
    // A signal wins over a stop request so that an auto-reset signal is never
    // reported as "stopped" while silently left for nobody.
    if (disposed_) {
        return WaitResult::disposed;
    }
    if (signalled_) {
        if (autoReset_) {
            signalled_ = false;
        }
        return WaitResult::signalled;
    }
    if (stop != nullptr && stop->stop_requested()) {
        return WaitResult::stopped;
    }
    return std::nullopt;
}

WaitResult ResetEventCore::waitUntil(std::optional<Clock::time_point> deadline,
                                     const std::stop_token* stop) {
    // The stop callback takes the lock before notifying, so a stop request made
    // between our check and our sleep cannot be missed. It is registered before
    // the lock is taken (it may run at once, on this thread) and destroyed after
    // the lock is released (its destructor waits for a callback running elsewhere).
    std::optional<std::stop_callback<WakeOnStop>> onStop;
    if (stop != nullptr && stop->stop_possible()) {
        onStop.emplace(*stop, WakeOnStop{this});
    }
    std::unique_lock lock(mutex_);
    while (true) {
        if (auto settled = settledLocked(stop)) {
            return *settled;
        }
        if (!deadline) {
            changed_.wait(lock);
        } else if (changed_.wait_until(lock, *deadline) == std::cv_status::timeout) {
            if (auto settled = settledLocked(stop)) {
                return *settled;
            }
            return WaitResult::timedOut;
        }
    }
}

}  // namespace platform::detail
