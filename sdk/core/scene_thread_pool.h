#pragma once
// The process-wide pool of the message pre-filter of the posting mode: at most 700
// workers, 28 kept alive, surplus workers retired after an hour idle.
// Created on first use; lives for the whole process.

#include <any>

#include "sdk/core/tovrin_thread_pool.h"

namespace cloud {

class _SceneThreadPool_ {
  public:
    // Any thread; the first call creates the pool and starts its 28 workers.
    static _TovrinThreadPool& instance();
};

class SceneThreadPool {
  public:
    // Runs callback(state) on the scene pool; any thread.
    static void QueueUserWorkItem(WaitCallback callback, std::any state = {});
};

}  // namespace cloud
