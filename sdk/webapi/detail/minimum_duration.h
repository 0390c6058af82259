#pragma once
// The minimum duration of service calls: a call whose web call ended less than 2000 ms
// after it began is held until 2200 ms after that start (account calls always, item
// calls on failure), so a quick failure is never reported sooner than a slow one.

#include <chrono>
#include <functional>

namespace cloud::detail {

inline constexpr std::chrono::milliseconds kMinimumCallDuration{2000};
inline constexpr std::chrono::milliseconds kHeldCallDuration{2200};

// Started when a web call begins. One thread (the worker).
class CallStopwatch {
  public:
    CallStopwatch() : start_(std::chrono::steady_clock::now()) {}
    // Whole milliseconds since the start, truncated.
    std::chrono::milliseconds elapsed() const;
    // Worker thread: sleeps 2200 ms minus the elapsed time when under 2000 ms have
    // passed; returns what it slept (0 when it did not).
    std::chrono::milliseconds holdToMinimum() const;

  private:
    std::chrono::steady_clock::time_point start_;
};

// Tests: observes every decision of holdToMinimum (the hold, 0 for none). Any thread;
// the observer runs on the worker. An empty function removes it.
void setHoldObserverForTesting(std::function<void(std::chrono::milliseconds)> observer);

}  // namespace cloud::detail
