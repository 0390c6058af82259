#pragma once
// The SDK's worker pool for blocking service calls.
//
// A fixed number of workers is kept alive; more are created on demand, up to a
// limit, by a dedicated creator thread (never by the caller); idle workers above
// the minimum retire after an idle time-out; a job goes straight to the most
// recently idled worker, or waits in a FIFO queue for the first worker to free up.
//
// QueueUserWorkItem may be called from any thread. Jobs run on the pool's
// background threads; a job that throws is logged and its worker carries on.
// Destroying a pool stops its threads once their current job has returned and
// drops jobs still queued; no thread may queue on a pool being destroyed, and a
// job must not destroy its own pool. The process-wide pools are never destroyed.
//
// Lock order, whenever more than one is held: _suspendThread, then _workitems,
// then a node, then _wtobj. _threaditems is taken with _suspendThread held or
// alone; the node registry lock is taken alone.

#include <any>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <stop_token>
#include <string>

#include "platform/thread/auto_reset_event.h"
#include "platform/thread/background_thread.h"

namespace cloud {

// The work callable: takes one object, returns nothing.
using WaitCallback = std::function<void(std::any)>;

enum class ThreadState : std::int32_t { Running = 0, Suspended = 1, Preparing = 2 };

// One queued job.
struct _WorkItem {
    WaitCallback callback;
    std::any parameter;

    // Runs callback(parameter) when callback is present; the parameter is handed over.
    void Execute();
};

// One worker.
struct _ThreadNode {
    platform::BackgroundThread thread;
    std::mutex lock;  // guards state, callback, parameter; third in the pool's lock order
    ThreadState state = ThreadState::Preparing;
    platform::AutoResetEvent awakeThread;  // wakes this worker
    WaitCallback callback;                 // the job handed directly to this worker
    std::any parameter;

    _ThreadNode() = default;
    // Stops and joins the worker before the fields it uses go away.
    ~_ThreadNode();
    _ThreadNode(const _ThreadNode&) = delete;
    _ThreadNode& operator=(const _ThreadNode&) = delete;

    // Takes the handed job under `lock` and runs it outside; the caller holds no
    // lock of the node.
    void Execute();
};

class _TovrinThreadPool {
  public:
    // `threadTTL` is the idle time-out in seconds.
    _TovrinThreadPool(int maxThreads, int minThreads, int threadTTL);
    // The same with the idle time-out given directly (tests use milliseconds);
    // `threadName` names the worker threads (15 bytes are kept).
    _TovrinThreadPool(int maxThreads, int minThreads, std::chrono::milliseconds idleTimeout,
                      std::string threadName = "tovrin-worker");
    ~_TovrinThreadPool();
    _TovrinThreadPool(const _TovrinThreadPool&) = delete;
    _TovrinThreadPool& operator=(const _TovrinThreadPool&) = delete;

    // Runs callback(parameter) on a worker. True when accepted (always, unless
    // queueing itself failed).
    bool QueueUserWorkItem(WaitCallback callback, std::any parameter = {});

    int maxWorkerThreadCount() const { return _maxWorkerThreadCount; }
    int minWorkerThreadCount() const { return _minWorkerThreadCount; }
    std::chrono::milliseconds maxWorkerThreadTimeout() const { return _maxWorkerThreadTimeout; }
    // Live workers (idle and busy).
    int workerThreadCount() const;
    // Workers idle in _suspendThread.
    std::size_t idleWorkerCount() const;
    // Jobs waiting for a worker.
    std::size_t queuedWorkItemCount() const;
    // Waits until every job queued so far has returned, at most until `deadline`; true
    // when none is left. For the quit, so that service calls under way (a save) reach
    // the server before the process ends. Any thread but this pool's workers.
    bool waitUntilIdle(std::chrono::steady_clock::time_point deadline) const;

    // Hand-overs that met a timed-out idle wait; kept for diagnosis only.
    std::atomic<std::int32_t> testValue{0};

  private:
    _ThreadNode* createWorker();
    void startIdleHanded(_ThreadNode& node);
    void workerLoop(_ThreadNode& node, const std::stop_token& stop);
    void creatorLoop(const std::stop_token& stop);
    void retire(_ThreadNode& node);
    void reapRetired();

    const int _maxWorkerThreadCount;
    const int _minWorkerThreadCount;
    const std::chrono::milliseconds _maxWorkerThreadTimeout;
    const std::string threadName_;

    mutable std::mutex _wtobj;  // guards _workerThreads; last in the lock order
    int _workerThreads = 0;

    mutable std::mutex suspendLock_;         // guards _suspendThread; first in the lock order
    std::list<_ThreadNode*> _suspendThread;  // idle workers, most recently idled first

    mutable std::mutex workitemsLock_;  // guards _workitems; second in the lock order
    std::deque<_WorkItem> _workitems;

    // Never signalled; reset whenever a job is queued. Kept as the workers' shared
    // wake-up; since nothing sets it, the workers' idle wait watches only their own
    // event.
    platform::AutoResetEvent _wakeupAll;
    platform::AutoResetEvent _waitToCreateThread;  // wakes the creator thread

    std::mutex threaditemsLock_;   // guards _threaditems; alone or under _suspendThread
    std::size_t _threaditems = 0;  // one per requested worker (the requests carry nothing)

    std::mutex nodesLock_;  // guards liveNodes_, retiredNodes_; taken alone
    std::list<std::unique_ptr<_ThreadNode>> liveNodes_;
    std::list<std::unique_ptr<_ThreadNode>> retiredNodes_;  // ended, waiting to be joined

    // Jobs queued and not yet returned; guards outstanding_, taken alone (a leaf).
    mutable std::mutex outstandingLock_;
    mutable std::condition_variable outstandingDone_;
    std::size_t outstanding_ = 0;

    platform::BackgroundThread creator_;  // last member: started after everything above
};

}  // namespace cloud
