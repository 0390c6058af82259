#pragma once
// The process-wide pool of the message pre-filter of the posting mode; its sizes are
// named below. Created on first use; lives for the whole process.

#include <any>
#include <chrono>

#include "sdk/core/tovrin_thread_pool.h"

namespace cloud {

class _SceneThreadPool_ {
  public:
    // At most this many incoming messages are pre-filtered at once (a worker each, for
    // as long as the game's filter takes); more wait in the queue.
    static constexpr int maxWorkers = 700;
    // Started with the pool and never retired: up to this many messages at once are
    // filtered without waiting for the creator thread to make a worker.
    static constexpr int keptWorkers = 28;
    // A worker above keptWorkers retires after this long without a message.
    static constexpr std::chrono::seconds idleRetirement{3600};

    // Any thread; the first call creates the pool and starts its kept workers.
    static _TovrinThreadPool& instance();
};

class SceneThreadPool {
  public:
    // Runs callback(state) on the scene pool; any thread.
    static void QueueUserWorkItem(WaitCallback callback, std::any state = {});
};

}  // namespace cloud
