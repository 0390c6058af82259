#include "sdk/core/database_thread_pool.h"

#include <utility>

namespace cloud {

_TovrinThreadPool& _DatabaseThreadPool_::instance() {
    // Never destroyed, so no worker meets a destroyed pool at exit.
    static _TovrinThreadPool* const pool =
        new _TovrinThreadPool(maxWorkers, keptWorkers, idleRetirement, "db-pool");
    return *pool;
}

void DatabaseThreadPool::QueueUserWorkItem(WaitCallback callback, std::any state) {
    static_cast<void>(
        _DatabaseThreadPool_::instance().QueueUserWorkItem(std::move(callback), std::move(state)));
}

}  // namespace cloud
