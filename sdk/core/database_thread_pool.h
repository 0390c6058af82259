#pragma once
// The process-wide pool of the account and item service calls: at most 400
// workers, 18 kept alive, surplus workers retired after an hour idle.
// Created on first use; lives for the whole process.

#include <any>

#include "sdk/core/tovrin_thread_pool.h"

namespace cloud {

class _DatabaseThreadPool_ {
  public:
    // Any thread; the first call creates the pool and starts its 18 workers.
    static _TovrinThreadPool& instance();
};

class DatabaseThreadPool {
  public:
    // Runs callback(state) on the database pool; any thread.
    static void QueueUserWorkItem(WaitCallback callback, std::any state = {});
};

}  // namespace cloud
