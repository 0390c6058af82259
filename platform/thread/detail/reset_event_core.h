#pragma once
// What ManualResetEvent and AutoResetEvent share, all of their interface but the
// constructor: one flag, one lock, one condition variable, and the waits with
// time-out and stop token on top of them. Any thread may call any method.

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <stop_token>

#include "platform/thread/wait_result.h"

namespace platform::detail {

class ResetEventCore {
  public:
    using Clock = std::chrono::steady_clock;

    ResetEventCore(const ResetEventCore&) = delete;
    ResetEventCore& operator=(const ResetEventCore&) = delete;

    // Sets the event and wakes the waiters it lets through (see the event's kind).
    void set();
    void reset();
    bool isSet() const;

    // Wakes every waiter with WaitResult::disposed; from then on every wait fails
    // at once with that result and set() does nothing. Cannot be undone.
    void dispose();
    bool isDisposed() const;

    // Blocks the calling thread until the event is set (or disposed).
    WaitResult wait() { return waitUntil(std::nullopt, nullptr); }
    // Also wakes at once with WaitResult::stopped when `stop` is asked to stop.
    WaitResult wait(const std::stop_token& stop) { return waitUntil(std::nullopt, &stop); }
    // A zero or negative time-out only tests the event.
    WaitResult waitFor(std::chrono::nanoseconds timeout) {
        return waitUntil(deadlineAfter(timeout), nullptr);
    }
    WaitResult waitFor(std::chrono::nanoseconds timeout, const std::stop_token& stop) {
        return waitUntil(deadlineAfter(timeout), &stop);
    }

    // now + timeout, saturated so that a huge time-out means "very long", never overflow.
    static Clock::time_point deadlineAfter(Clock::duration timeout);

  protected:
    ResetEventCore(bool initiallySet, bool autoReset);
    ~ResetEventCore() = default;

  private:
    // `deadline` absent: no time limit. `stop` absent or not stoppable: no stop.
    WaitResult waitUntil(std::optional<Clock::time_point> deadline, const std::stop_token* stop);

    struct WakeOnStop {
        ResetEventCore* core;
        void operator()() const;
    };

    // What a waiter sees once woken; consumes the signal of an auto-reset event.
    std::optional<WaitResult> settledLocked(const std::stop_token* stop);

    const bool autoReset_;
    mutable std::mutex mutex_;  // guards signalled_, disposed_; a leaf lock
    std::condition_variable changed_;
    bool signalled_;
    bool disposed_ = false;
};

}  // namespace platform::detail
