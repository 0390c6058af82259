/*
 * Runs jobs on a bounded set of worker threads, while one further thread creates workers and joins
 * ended ones. A queued job is wrapped so that its end is counted, then either placed in an idle
 * worker's node or put in the queue with a request to the creator. A worker runs what its node
 * holds, drains the queue, then parks in the idle list until it is handed a job or its wait times
 * out. A worker that retires passes its node to the creator through retiredNodes_.
 */
#include "sdk/core/tovrin_thread_pool.h"

#include <algorithm>
#include <exception>
#include <optional>
#include <utility>

#include "platform/log/log.h"

namespace cloud {
namespace {

// First job of every new worker: it lets a fresh thread start through the normal hand-over and
// then go on to the queue.
void doNothing(std::any) {}

// A job's failure must not end its worker. The text of the exception is not logged:
// jobs of the service calls may carry session values.
template <class Job>
void runGuarded(Job&& job) {
    try {
        job();
    } catch (...) {
        platform::log::warning("worker pool: a job ended with an exception; the worker goes on");
    }
}

}  // namespace

void _WorkItem::Execute() {
    // Calling an empty std::function would throw std::bad_function_call.
    if (callback) {
        callback(std::move(parameter));
    }
}

_ThreadNode::~_ThreadNode() {
    // `thread` is the first member and so would be destroyed last, after the mutex and event its
    // worker uses. The join therefore has to happen here in the body.
    thread.requestStop();
    thread.join();
}

void _ThreadNode::Execute() {
    _WorkItem job;
    {
        std::lock_guard guard(lock);
        // The exchange leaves the node's fields empty, so whatever the job captured is released
        // when the local copy goes, not at the next hand-over.
        job.callback = std::exchange(callback, nullptr);
        job.parameter = std::exchange(parameter, std::any{});
    }
    job.Execute();
}

_TovrinThreadPool::_TovrinThreadPool(int maxThreads, int minThreads, int threadTTL)
    : _TovrinThreadPool(maxThreads, minThreads, std::chrono::seconds(threadTTL)) {}

_TovrinThreadPool::_TovrinThreadPool(int maxThreads, int minThreads,
                                     std::chrono::milliseconds idleTimeout, std::string threadName)
    : _maxWorkerThreadCount(maxThreads),
      _minWorkerThreadCount(minThreads),
      _maxWorkerThreadTimeout(idleTimeout),
      threadName_(std::move(threadName)) {
    for (int i = 0; i < minThreads; ++i) {
        if (_ThreadNode* node = createWorker()) {
            startIdleHanded(*node);
        }
    }
    creator_ = platform::BackgroundThread(threadName_ + "-creator",
                                          [this](std::stop_token stop) { creatorLoop(stop); });
}

_TovrinThreadPool::~_TovrinThreadPool() {
    // The creator goes first; otherwise it could add a worker after the lists below have been
    // emptied.
    creator_ = platform::BackgroundThread();  // stops and joins the creator
    std::list<std::unique_ptr<_ThreadNode>> nodes;
    {
        std::lock_guard guard(nodesLock_);
        // The nodes move to a local list so that the joins run without nodesLock_, which a worker
        // inside retire() still needs.
        nodes.splice(nodes.end(), liveNodes_);
        nodes.splice(nodes.end(), retiredNodes_);
    }
    // Every worker is asked to stop before the first join, so they wind down together and not one
    // after another.
    for (auto& node : nodes) {
        node->thread.requestStop();
    }
    nodes.clear();  // joins every worker
}

int _TovrinThreadPool::workerThreadCount() const {
    std::lock_guard guard(_wtobj);
    return _workerThreads;
}

std::size_t _TovrinThreadPool::idleWorkerCount() const {
    std::lock_guard guard(suspendLock_);
    return _suspendThread.size();
}

std::size_t _TovrinThreadPool::queuedWorkItemCount() const {
    std::lock_guard guard(workitemsLock_);
    return _workitems.size();
}

_ThreadNode* _TovrinThreadPool::createWorker() {
    {
        // The slot is taken under the lock before the thread exists, so the count covers workers
        // still being started. With a maximum of 4 and 4 counted, the caller gets null.
        std::lock_guard guard(_wtobj);
        if (_workerThreads >= _maxWorkerThreadCount) {
            return nullptr;
        }
        ++_workerThreads;
    }
    auto owned = std::make_unique<_ThreadNode>();
    _ThreadNode* node = owned.get();
    {
        // The node is registered before its thread starts, so retire() can find it. The unique_ptr
        // keeps its address fixed while list entries move.
        std::lock_guard guard(nodesLock_);
        liveNodes_.push_back(std::move(owned));
    }
    node->thread = platform::BackgroundThread(
        threadName_, [this, node](std::stop_token stop) { workerLoop(*node, stop); });
    return node;
}

void _TovrinThreadPool::startIdleHanded(_ThreadNode& node) {
    {
        // The new worker is not in _suspendThread yet, so no real job can be handed to it and
        // overwrite this one.
        std::lock_guard guard(node.lock);
        node.state = ThreadState::Preparing;
        node.callback = doNothing;
        node.parameter.reset();
    }
    node.awakeThread.set();
}

// Any thread.
bool _TovrinThreadPool::QueueUserWorkItem(WaitCallback callback, std::any parameter) {
    {
        // Counted before a worker can see the job; a quick job could otherwise count down from
        // zero and wrap the unsigned counter.
        std::lock_guard guard(outstandingLock_);
        ++outstanding_;
    }
    // Counted down when the job returns or throws; a job dropped with a destroyed pool
    // is never counted down, and nobody waits on that pool any more.
    struct Done {
        _TovrinThreadPool* pool;
        explicit Done(_TovrinThreadPool* owner) : pool(owner) {}
        Done(const Done&) = delete;
        Done& operator=(const Done&) = delete;
        ~Done() {
            std::lock_guard guard(pool->outstandingLock_);
            if (--pool->outstanding_ == 0) {
                pool->outstandingDone_.notify_all();
            }
        }
    };
    callback = [this, job = std::move(callback)](std::any argument) {
        const Done done{this};
        job(std::move(argument));
    };
    try {
        // Held across both branches, because a worker checks the queue and parks under the same
        // lock. Either it sees the new job or this call sees it idle; without that, a job could
        // sit in the queue while the worker sleeps.
        std::lock_guard suspendGuard(suspendLock_);
        if (!_suspendThread.empty()) {
            _ThreadNode* node = _suspendThread.front();
            _suspendThread.pop_front();
            {
                std::lock_guard nodeGuard(node->lock);
                node->callback = std::move(callback);
                node->parameter = std::move(parameter);
                // Tells a worker whose idle wait timed out at this very moment that it has a job
                // after all.
                node->state = ThreadState::Preparing;
            }
            node->awakeThread.set();
        } else {
            {
                std::lock_guard itemsGuard(workitemsLock_);
                _workitems.push_back(_WorkItem{std::move(callback), std::move(parameter)});
            }
            _wakeupAll.reset();
            {
                // The counter is needed because an auto-reset event holds at most one signal: two
                // quick requests may leave one signal, but the count of 2 makes the creator go
                // round twice.
                std::lock_guard requestsGuard(threaditemsLock_);
                ++_threaditems;
            }
            _waitToCreateThread.set();
        }
        return true;
    } catch (...) {
        std::lock_guard guard(outstandingLock_);
        if (--outstanding_ == 0) {
            outstandingDone_.notify_all();
        }
        return false;
    }
}

bool _TovrinThreadPool::waitUntilIdle(std::chrono::steady_clock::time_point deadline) const {
    std::unique_lock guard(outstandingLock_);
    // Returns at once when nothing is outstanding, and false if the deadline passes first. A job
    // calling this would count itself and wait until the deadline.
    return outstandingDone_.wait_until(guard, deadline, [this] { return outstanding_ == 0; });
}

// Creator thread.
void _TovrinThreadPool::creatorLoop(const std::stop_token& stop) {
    while (!stop.stop_requested()) {
        reapRetired();
        bool requested = false;
        {
            std::lock_guard guard(threaditemsLock_);
            if (_threaditems > 0) {
                --_threaditems;
                requested = true;
            }
        }
        if (!requested) {
            // Sleeps only after finding no request. The request is counted before the event is
            // set, so one arriving in between leaves its signal pending. Retiring workers set the
            // same event, hence the fresh pass through both checks.
            if (_waitToCreateThread.wait(stop) != platform::WaitResult::signalled) {
                return;
            }
            continue;
        }
        // At the limit the request is dropped: the queued job runs on a worker
        // that frees up.
        if (_ThreadNode* node = createWorker()) {
            startIdleHanded(*node);
        }
    }
}

// Worker thread of `node`.
void _TovrinThreadPool::workerLoop(_ThreadNode& node, const std::stop_token& stop) {
    // No time limit here: startIdleHanded sets the event right after creation.
    if (node.awakeThread.wait(stop) != platform::WaitResult::signalled) {
        return;
    }
    bool boundedWait = true;
    {
        std::lock_guard guard(node.lock);
        node.state = ThreadState::Running;
    }
    runGuarded([&] { node.Execute(); });

    while (!stop.stop_requested()) {
        std::optional<_WorkItem> job;
        {
            // Finding the queue empty and joining the idle list form one step under both locks.
            // The job itself runs later, with neither held.
            std::lock_guard suspendGuard(suspendLock_);
            std::lock_guard itemsGuard(workitemsLock_);
            if (!_workitems.empty()) {
                job.emplace(std::move(_workitems.front()));
                _workitems.pop_front();
            } else {
                std::lock_guard nodeGuard(node.lock);
                node.state = ThreadState::Suspended;
                _suspendThread.push_front(&node);
            }
        }
        if (job) {
            runGuarded([&] { job->Execute(); });
            continue;
        }

        const platform::WaitResult woke =
            boundedWait ? node.awakeThread.waitFor(_maxWorkerThreadTimeout, stop)
                        : node.awakeThread.wait(stop);
        if (woke == platform::WaitResult::stopped || woke == platform::WaitResult::disposed) {
            return;
        }
        boundedWait = true;

        bool handed = false;
        bool retiring = false;
        {
            std::lock_guard suspendGuard(suspendLock_);
            std::lock_guard nodeGuard(node.lock);
            // The state decides, not the result of the wait, since a hand-over can slip in between
            // the time-out and these locks.
            if (node.state == ThreadState::Preparing) {
                node.state = ThreadState::Running;
                if (woke == platform::WaitResult::timedOut) {
                    // The hand-over's signal is still pending; consume it so that the
                    // next idle wait does not end at once.
                    testValue.fetch_add(1, std::memory_order_relaxed);
                    node.awakeThread.reset();
                }
                handed = true;
            } else {
                // The node must leave the idle list, or a job could be handed to a thread that is
                // ending. If the worker stays, the next pass parks it again, so it is never listed
                // twice.
                _suspendThread.remove(&node);
                std::lock_guard countGuard(_wtobj);
                // Check and decrement share one lock, so simultaneous time-outs cannot go below
                // the minimum. With 3 workers and a minimum of 2, the first retires and the others
                // stay, now waiting without a time limit until their next job.
                if (_workerThreads > _minWorkerThreadCount) {
                    --_workerThreads;
                    retiring = true;
                } else {
                    boundedWait = false;
                }
            }
        }
        if (handed) {
            runGuarded([&] { node.Execute(); });
        } else if (retiring) {
            // Called after the locks above are released, because nodesLock_ is only taken alone.
            retire(node);
            return;
        }
    }
}

// Worker thread of `node`, as its last act: hands the node to the creator, which
// joins the ended thread.
void _TovrinThreadPool::retire(_ThreadNode& node) {
    {
        std::lock_guard guard(nodesLock_);
        auto it = std::find_if(liveNodes_.begin(), liveNodes_.end(),
                               [&](const auto& owned) { return owned.get() == &node; });
        if (it == liveNodes_.end()) {
            return;  // the pool is being destroyed and joins this thread itself
        }
        // Splicing relinks the entry without moving the node, which stays valid until this thread
        // has returned, since its destructor joins.
        retiredNodes_.splice(retiredNodes_.end(), liveNodes_, it);
    }
    // Set after the splice, so the creator finds the node when it wakes.
    _waitToCreateThread.set();
}

// Creator thread.
void _TovrinThreadPool::reapRetired() {
    std::list<std::unique_ptr<_ThreadNode>> ended;
    {
        std::lock_guard guard(nodesLock_);
        // Takes the whole list under the lock and joins outside it, so other workers can retire
        // meanwhile.
        ended.swap(retiredNodes_);
    }
    ended.clear();  // joins: each thread has at most its return left to run
}

}  // namespace cloud
