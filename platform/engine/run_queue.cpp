/*
 * Passes work between threads by swapping the whole deque out under the mutex, then running or
 * destroying it with the mutex free. Work may therefore call post() itself without a deadlock.
 */
#include "platform/engine/run_queue.h"

#include <exception>

#include "platform/log/log.h"

namespace platform::engine {

bool RunQueue::post(Work work) {
    if (!work) {
        return false;
    }
    std::lock_guard lock(mutex_);
    // Tested under the lock in which close() empties the queue, so nothing can be added after
    // that.
    if (closed_) {
        return false;
    }
    queue_.push_back(std::move(work));
    return true;
}

std::size_t RunQueue::drain() {
    std::deque<Work> batch;
    {
        std::lock_guard lock(mutex_);
        batch.swap(queue_);
    }
    for (Work& work : batch) {
        try {
            work();
        } catch (const std::exception& e) {
            log::error("engine: posted work failed: {}", e.what());
        } catch (...) {
            log::error("engine: posted work failed with a non-standard exception");
        }
    }
    return batch.size();
}

void RunQueue::close() {
    std::deque<Work> dropped;
    {
        std::lock_guard lock(mutex_);
        closed_ = true;
        dropped.swap(queue_);
    }
}

std::size_t RunQueue::size() const {
    std::lock_guard lock(mutex_);
    return queue_.size();
}

bool RunQueue::closed() const {
    std::lock_guard lock(mutex_);
    return closed_;
}

}  // namespace platform::engine
