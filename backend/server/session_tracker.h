#pragma once
// Keeps count of the live HTTP sessions so that shutdown can ask each to stop after
// its current request and wait until all are gone. Any thread may call it.

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <unordered_map>

namespace cloudd::server {

class SessionTracker {
  public:
    using StopFunction = std::function<void()>;

    // Registers a session under `key` with the function that asks it to stop. After
    // stopAll() a new session is asked to stop at once (it was accepted in the race
    // with the listener's closing).
    void add(const void* key, StopFunction stop);
    void remove(const void* key);
    // Calls every registered stop function (outside the lock).
    void stopAll();
    // True when every session ended within `timeout`.
    bool waitUntilEmpty(std::chrono::milliseconds timeout);
    std::size_t size() const;

  private:
    mutable std::mutex mutex_;  // guards sessions_ and stopping_; a leaf lock, never held
                                // during a call out
    std::condition_variable emptied_;
    std::unordered_map<const void*, StopFunction> sessions_;
    bool stopping_ = false;
};

}  // namespace cloudd::server
