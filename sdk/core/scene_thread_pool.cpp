#include "sdk/core/scene_thread_pool.h"

#include <utility>

namespace cloud {

_TovrinThreadPool& _SceneThreadPool_::instance() {
    // Never destroyed, so no worker meets a destroyed pool at exit.
    static _TovrinThreadPool* const pool =
        new _TovrinThreadPool(maxWorkers, keptWorkers, idleRetirement, "scene-pool");
    return *pool;
}

void SceneThreadPool::QueueUserWorkItem(WaitCallback callback, std::any state) {
    static_cast<void>(
        _SceneThreadPool_::instance().QueueUserWorkItem(std::move(callback), std::move(state)));
}

}  // namespace cloud
