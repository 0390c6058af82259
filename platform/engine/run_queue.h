#pragma once
// The game thread's run queue: any thread posts parameterless work, the game thread runs
// it once per turn of the loop, in the order it was posted.

#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>

namespace platform::engine {

class RunQueue {
  public:
    using Work = std::function<void()>;

    // Any thread. Queues `work` for the next drain. Returns false, and drops the work,
    // once the queue is closed (the engine has stopped).
    bool post(Work work);

    // Game thread. Runs the work that was queued when the call began, oldest first, each
    // outside the lock; work posted meanwhile waits for the next drain. An exception
    // thrown by a piece of work is logged and the drain goes on. Returns how many ran.
    std::size_t drain();

    // Game thread. Drops everything queued (destroying it here, outside the lock) and
    // refuses later posts.
    void close();

    // Any thread. Queued pieces of work at this instant.
    std::size_t size() const;
    bool closed() const;

  private:
    mutable std::mutex mutex_;  // guards queue_ and closed_; a leaf lock: no work runs
                                // and no other lock is taken while it is held
    std::deque<Work> queue_;
    bool closed_ = false;
};

}  // namespace platform::engine
