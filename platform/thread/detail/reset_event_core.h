#pragma once
// Shared state of ManualResetEvent and AutoResetEvent: one flag, one lock, one
// condition variable, and the waits with time-out and stop token on top of them.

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

    ResetEventCore(bool initiallySet, bool autoReset);
    ResetEventCore(const ResetEventCore&) = delete;
    ResetEventCore& operator=(const ResetEventCore&) = delete;

    void set();
    void reset();
    bool isSet() const;
    void dispose();
    bool isDisposed() const;

    // `deadline` absent: no time limit. `stop` absent or not stoppable: no stop.
    WaitResult wait(std::optional<Clock::time_point> deadline, const std::stop_token* stop);

    // now + timeout, saturated so that a huge time-out means "very long", never overflow.
    static Clock::time_point deadlineAfter(Clock::duration timeout);

  private:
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
