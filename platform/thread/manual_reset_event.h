#pragma once
// An event that stays set until reset: every waiter wakes while it is set.
// Any thread may call any method.

#include <chrono>
#include <stop_token>

#include "platform/thread/detail/reset_event_core.h"
#include "platform/thread/wait_result.h"

namespace platform {

class ManualResetEvent {
  public:
    explicit ManualResetEvent(bool initiallySet = false) : core_(initiallySet, false) {}

    // Sets the event; wakes every waiter, and later waits pass until reset().
    void set() { core_.set(); }
    void reset() { core_.reset(); }
    bool isSet() const { return core_.isSet(); }

    // Wakes every waiter with WaitResult::disposed; from then on every wait fails
    // at once with that result and set() does nothing. Cannot be undone.
    void dispose() { core_.dispose(); }
    bool isDisposed() const { return core_.isDisposed(); }

    // Blocks the calling thread until the event is set (or disposed).
    WaitResult wait() { return core_.wait(std::nullopt, nullptr); }
    // Also wakes at once with WaitResult::stopped when `stop` is asked to stop.
    WaitResult wait(const std::stop_token& stop) { return core_.wait(std::nullopt, &stop); }
    // A zero or negative time-out only tests the event.
    WaitResult waitFor(std::chrono::nanoseconds timeout) {
        return core_.wait(detail::ResetEventCore::deadlineAfter(timeout), nullptr);
    }
    WaitResult waitFor(std::chrono::nanoseconds timeout, const std::stop_token& stop) {
        return core_.wait(detail::ResetEventCore::deadlineAfter(timeout), &stop);
    }

  private:
    detail::ResetEventCore core_;
};

}  // namespace platform
