#pragma once
// waitEvent: what one waiting caller of the pump waits on and the pump signals. One
// waiter and one signal per request; the signal is remembered, so a request that ends
// before its caller begins to wait does not leave the caller waiting.

#include <condition_variable>
#include <mutex>
#include <stop_token>

namespace cloud {

class waitEvent {
  public:
    // Any thread, once per request.
    void Signal() {
        {
            std::lock_guard guard(lock_);
            signalled_ = true;
        }
        wake_.notify_all();
    }

    // The caller's thread. True once signalled; false when `stop` was asked to stop
    // first. What the signaller wrote before Signal() is visible after a true return.
    bool Wait(const std::stop_token& stop = {}) {
        std::unique_lock guard(lock_);
        return wake_.wait(guard, stop, [this] { return signalled_; });
    }

    bool isSignalled() const {
        std::lock_guard guard(lock_);
        return signalled_;
    }

  private:
    mutable std::mutex lock_;  // guards signalled_; a leaf lock
    std::condition_variable_any wake_;
    bool signalled_ = false;
};

}  // namespace cloud
