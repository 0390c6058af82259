#pragma once
// The process-wide pool of the account and item service calls; its sizes are named
// below. Created on first use; lives for the whole process.

#include <any>
#include <chrono>

#include "sdk/core/tovrin_thread_pool.h"

namespace cloud {

class _DatabaseThreadPool_ {
  public:
    // At most this many service calls run at once (each holds its worker for its whole
    // web call, 2 s or more for an account call); more wait in the queue.
    static constexpr int maxWorkers = 400;
    // Started with the pool and never retired: up to this many calls at once start
    // without waiting for the creator thread to make a worker.
    static constexpr int keptWorkers = 18;
    // A worker above keptWorkers retires after this long without a call.
    static constexpr std::chrono::seconds idleRetirement{3600};

    // Any thread; the first call creates the pool and starts its kept workers.
    static _TovrinThreadPool& instance();
};

class DatabaseThreadPool {
  public:
    // Runs callback(state) on the database pool; any thread.
    static void QueueUserWorkItem(WaitCallback callback, std::any state = {});
};

}  // namespace cloud
