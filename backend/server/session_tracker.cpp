/*
 * Stop functions run after the mutex is let go, so one may call remove() on the same thread. Map
 * and flag share that mutex: a session added around stopAll() is either in its snapshot or sees
 * the flag.
 */
#include "backend/server/session_tracker.h"

#include <vector>

namespace cloudd::server {

void SessionTracker::add(const void* key, StopFunction stop) {
    bool stopNow = false;
    {
        std::lock_guard lock(mutex_);
        sessions_[key] = stop;
        stopNow = stopping_;
    }
    if (stopNow)
        stop();
}

void SessionTracker::remove(const void* key) {
    std::lock_guard lock(mutex_);
    sessions_.erase(key);
    if (sessions_.empty())
        emptied_.notify_all();
}

void SessionTracker::stopAll() {
    std::vector<StopFunction> stops;
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
        // Copied, because sessions may remove themselves meanwhile; a stop function can therefore
        // still run after its remove().
        for (const auto& [key, stop] : sessions_)
            stops.push_back(stop);
    }
    for (auto& stop : stops)
        stop();
}

bool SessionTracker::waitUntilEmpty(std::chrono::milliseconds timeout) {
    std::unique_lock lock(mutex_);
    return emptied_.wait_for(lock, timeout, [this] { return sessions_.empty(); });
}

std::size_t SessionTracker::size() const {
    std::lock_guard lock(mutex_);
    return sessions_.size();
}

}  // namespace cloudd::server
