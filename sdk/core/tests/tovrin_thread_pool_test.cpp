/*
 * Tests how _TovrinThreadPool creates, reuses, grows and retires its workers, and then the two
 * process-wide pools built on it. A job enters through QueueUserWorkItem and goes to an idle
 * worker, or waits in the queue until a worker is free or a new one may be added below the
 * maximum. Because workers act in their own time, the tests hold jobs at a Gate to create a known
 * state, record results in a Journal, and poll with eventually instead of assuming that a change
 * has already happened.
 */
#include "sdk/core/tovrin_thread_pool.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <set>
#include <stdexcept>
#include <thread>
#include <vector>

#include "platform/log/log.h"
#include "platform/thread/background_thread.h"
#include "sdk/core/database_thread_pool.h"
#include "sdk/core/scene_thread_pool.h"

namespace cloud {
namespace {

using namespace std::chrono_literals;

// Polls `condition` until it holds or a generous deadline passes.
template <class Condition>
bool eventually(Condition condition, std::chrono::milliseconds limit = 5000ms) {
    // The steady clock is used so that a change of the system time cannot shorten or lengthen the
    // limit.
    const auto deadline = std::chrono::steady_clock::now() + limit;
    // The condition is tested before the deadline, so it is checked at least once whatever the
    // limit.
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        std::this_thread::sleep_for(1ms);
    }
    return true;
}

// Jobs block on it until the test opens it.
class Gate {
  public:
    void open() {
        std::lock_guard guard(mutex_);
        // The gate never closes again, so a job that arrives after the opening passes straight
        // through. A test that has to block jobs twice needs a second gate.
        open_ = true;
        // Wakes all waiters, as several jobs may be held at the same gate.
        changed_.notify_all();
    }
    void pass() {
        std::unique_lock guard(mutex_);
        // The predicate covers both a spurious wake-up and a gate opened before the wait began.
        changed_.wait(guard, [&] { return open_; });
    }

  private:
    std::mutex mutex_;
    std::condition_variable changed_;
    bool open_ = false;
};

// Records what the jobs did, from any thread.
class Journal {
  public:
    // Value and thread are added under one lock, so the same index in both lists belongs to the
    // same job.
    void add(int value) {
        std::lock_guard guard(mutex_);
        values_.push_back(value);
        threads_.push_back(std::this_thread::get_id());
    }
    // Returns a copy made under the lock, which the test can read while jobs go on adding.
    std::vector<int> values() const {
        std::lock_guard guard(mutex_);
        return values_;
    }
    std::vector<std::thread::id> threads() const {
        std::lock_guard guard(mutex_);
        return threads_;
    }
    std::size_t size() const {
        std::lock_guard guard(mutex_);
        return values_.size();
    }

  private:
    mutable std::mutex mutex_;
    std::vector<int> values_;
    std::vector<std::thread::id> threads_;
};

TEST(TovrinThreadPool, StartsTheMinimumAndRunsAJobWithItsParameter) {
    // The arguments are the maximum, the minimum and the time an idle worker waits before it may
    // retire.
    _TovrinThreadPool pool(4, 2, 1000ms);
    // Workers start on their own threads, so the minimum is reached some time after the
    // constructor returns.
    ASSERT_TRUE(eventually([&] { return pool.idleWorkerCount() == 2; }));
    EXPECT_EQ(pool.workerThreadCount(), 2);

    Journal journal;
    std::atomic<bool> onBackground{false};
    EXPECT_TRUE(pool.QueueUserWorkItem(
        [&](std::any parameter) {
            onBackground = platform::isBackgroundThread();
            // The cast demands the exact type that was queued: an int literal is stored as int,
            // and any other type here would throw.
            journal.add(std::any_cast<int>(parameter));
        },
        41));
    ASSERT_TRUE(eventually([&] { return journal.size() == 1; }));
    EXPECT_EQ(journal.values(), std::vector<int>{41});
    EXPECT_TRUE(onBackground);
}

TEST(TovrinThreadPool, IdleWorkersAreReusedMostRecentlyIdledFirst) {
    _TovrinThreadPool pool(4, 3, 1000ms);
    ASSERT_TRUE(eventually([&] { return pool.idleWorkerCount() == 3; }));

    Journal journal;
    for (int round = 0; round < 5; ++round) {
        pool.QueueUserWorkItem([&, round](std::any) { journal.add(round); });
        ASSERT_TRUE(eventually([&] {
            // The journal entry alone is not enough, because the worker writes it before it is
            // idle again. Queuing the next job in that gap would find another worker at the front
            // of the list.
            return journal.size() == static_cast<std::size_t>(round + 1) &&
                   pool.idleWorkerCount() == 3;
        }));
    }
    // Each job found the worker of the job before it at the front of the idle list.
    const auto threads = journal.threads();
    EXPECT_EQ(std::set<std::thread::id>(threads.begin(), threads.end()).size(), 1u);
}

TEST(TovrinThreadPool, QueuedJobsRunInOrderWhenEveryWorkerIsBusyAtTheMaximum) {
    _TovrinThreadPool pool(1, 1, 1000ms);
    ASSERT_TRUE(eventually([&] { return pool.idleWorkerCount() == 1; }));

    Gate gate;
    Journal journal;
    pool.QueueUserWorkItem([&](std::any) {
        gate.pass();
        journal.add(0);
    });
    // Waits until the only worker has taken the gated job, so that the next 20 cannot overtake it
    // and all have to queue.
    ASSERT_TRUE(eventually([&] { return pool.idleWorkerCount() == 0; }));
    for (int i = 1; i <= 20; ++i) {
        pool.QueueUserWorkItem(
            [&](std::any parameter) { journal.add(std::any_cast<int>(parameter)); }, i);
    }
    // The creator may not add a worker at the limit: everything waits in the queue.
    std::this_thread::sleep_for(20ms);
    EXPECT_EQ(pool.queuedWorkItemCount(), 20u);
    EXPECT_EQ(pool.workerThreadCount(), 1);
    EXPECT_EQ(journal.size(), 0u);

    gate.open();
    // The gated job and the 20 queued ones make 21, and a single worker has to run them in the
    // order 0 to 20.
    ASSERT_TRUE(eventually([&] { return journal.size() == 21; }));
    std::vector<int> expected(21);
    for (int i = 0; i <= 20; ++i) {
        expected[static_cast<std::size_t>(i)] = i;
    }
    EXPECT_EQ(journal.values(), expected);
}

TEST(TovrinThreadPool, BusyPoolGrowsToItsLimitAndNoFurther) {
    _TovrinThreadPool pool(3, 1, 1000ms);
    ASSERT_TRUE(eventually([&] { return pool.idleWorkerCount() == 1; }));

    Gate gate;
    std::atomic<int> running{0};
    Journal journal;
    for (int i = 0; i < 6; ++i) {
        pool.QueueUserWorkItem([&, i](std::any) {
            ++running;
            gate.pass();
            journal.add(i);
        });
    }
    // Of six jobs, three occupy the workers allowed by the maximum and three have to stay in the
    // queue.
    ASSERT_TRUE(eventually([&] { return running == 3; }));
    // Gives a fourth worker time to appear if the limit were not kept.
    std::this_thread::sleep_for(20ms);
    EXPECT_EQ(running, 3);
    EXPECT_EQ(pool.workerThreadCount(), 3);
    EXPECT_EQ(pool.queuedWorkItemCount(), 3u);

    gate.open();
    ASSERT_TRUE(eventually([&] { return journal.size() == 6; }));
}

TEST(TovrinThreadPool, SurplusWorkersRetireAfterTheIdleTimeOutAndTheMinimumStays) {
    _TovrinThreadPool pool(8, 2, 50ms);
    ASSERT_TRUE(eventually([&] { return pool.idleWorkerCount() == 2; }));

    Gate gate;
    std::atomic<int> running{0};
    for (int i = 0; i < 6; ++i) {
        pool.QueueUserWorkItem([&](std::any) {
            ++running;
            gate.pass();
        });
    }
    // Six jobs held at the gate force the pool to grow from its minimum of 2 to 6, still below the
    // maximum of 8.
    ASSERT_TRUE(eventually([&] { return running == 6; }));
    EXPECT_EQ(pool.workerThreadCount(), 6);

    gate.open();
    // Once the gate is open no work is left, so the four workers above the minimum time out and
    // leave.
    ASSERT_TRUE(eventually([&] { return pool.workerThreadCount() == 2; }));
    std::this_thread::sleep_for(200ms);  // four more idle time-outs
    EXPECT_EQ(pool.workerThreadCount(), 2);
    EXPECT_EQ(pool.idleWorkerCount(), 2u);

    // The pool still works, and can grow again.
    Journal journal;
    Gate second;
    for (int i = 0; i < 4; ++i) {
        pool.QueueUserWorkItem([&, i](std::any) {
            second.pass();
            journal.add(i);
        });
    }
    // Four blocked jobs need the two remaining workers and two new ones, which shows that
    // retirement does not hinder later growth.
    ASSERT_TRUE(eventually([&] { return pool.workerThreadCount() == 4; }));
    second.open();
    ASSERT_TRUE(eventually([&] { return journal.size() == 4; }));
}

TEST(TovrinThreadPool, AThrowingJobLeavesItsWorkerAndThePoolWorking) {
    platform::log::ScopedCapture capture;
    _TovrinThreadPool pool(1, 1, 1000ms);
    Journal journal;
    pool.QueueUserWorkItem([](std::any) { throw std::runtime_error("boom"); });
    // An int is not a std::exception, so a handler for that type alone would let it escape and end
    // the process.
    pool.QueueUserWorkItem([](std::any) { throw 42; });
    pool.QueueUserWorkItem([&](std::any) { journal.add(1); });
    ASSERT_TRUE(eventually([&] { return journal.size() == 1; }));
    EXPECT_EQ(pool.workerThreadCount(), 1);
    EXPECT_TRUE(capture->contains("exception", platform::log::Level::warning));
    // The warning says that there was an exception but leaves out its text.
    EXPECT_FALSE(capture->contains("boom"));

    // A further job after the wait checks that the worker returns to service and was not merely
    // emptying the queue.
    pool.QueueUserWorkItem([&](std::any) { journal.add(2); });
    ASSERT_TRUE(eventually([&] { return journal.size() == 2; }));
}

TEST(TovrinThreadPool, NoJobIsLostWhenHandOversMeetIdleTimeOuts) {
    // A tiny idle time-out makes hand-overs race with retirements and timed-out waits.
    _TovrinThreadPool pool(4, 1, 1ms);
    std::atomic<int> done{0};
    constexpr int kPerThread = 300;
    std::vector<std::thread> producers;
    for (int t = 0; t < 3; ++t) {
        producers.emplace_back([&, t] {
            for (int i = 0; i < kPerThread; ++i) {
                pool.QueueUserWorkItem([&](std::any) { ++done; });
                // Adding t staggers the pauses: thread 0 rests at i = 0 and 7, thread 1 at 6 and
                // 13. A rest of 0.8 ms comes close to the 1 ms time-out, so new jobs tend to
                // arrive just as workers give up waiting.
                if ((i + t) % 7 == 0) {
                    std::this_thread::sleep_for(std::chrono::microseconds(800));
                }
            }
        });
    }
    for (auto& producer : producers) {
        producer.join();
    }
    // A job handed to a worker that was retiring at that moment would be missing from the 900.
    ASSERT_TRUE(eventually([&] { return done == 3 * kPerThread; }));
    ASSERT_TRUE(eventually([&] { return pool.workerThreadCount() == 1; }));
}

TEST(TovrinThreadPool, DestroyingAPoolWaitsForRunningJobsAndDropsQueuedOnes) {
    std::atomic<int> ran{0};
    Gate gate;
    // Declared outside the block because it is joined after the pool is gone.
    std::thread opener;
    {
        _TovrinThreadPool pool(1, 1, 1000ms);
        pool.QueueUserWorkItem([&](std::any) {
            gate.pass();
            ++ran;
        });
        // Adds 100 so that a wrongly run queued job is unmistakable: the total would be 101 and
        // not 1.
        pool.QueueUserWorkItem([&](std::any) { ran += 100; });
        // A queue length of 1 means that the worker has taken the first job. Without this wait the
        // pool could be destroyed before that job began, and it might be dropped as well.
        ASSERT_TRUE(eventually([&] { return pool.queuedWorkItemCount() == 1; }));
        // The gate is opened from another thread because this one is about to block in the pool's
        // destructor, which waits for the running job.
        opener = std::thread([&] {
            std::this_thread::sleep_for(20ms);
            gate.open();
        });
    }
    opener.join();
    EXPECT_EQ(ran, 1);
}

TEST(ProcessPools, HaveTheirLimitsAndStartTheirMinimumWorkers) {
    struct Case {
        // A reference, because the cases look at the process-wide pools themselves.
        _TovrinThreadPool& pool;
        int max;
        int min;
    };
    const Case cases[] = {{_DatabaseThreadPool_::instance(), 400, 18},
                          {_SceneThreadPool_::instance(), 700, 28}};
    for (const auto& c : cases) {
        EXPECT_EQ(c.pool.maxWorkerThreadCount(), c.max);
        EXPECT_EQ(c.pool.minWorkerThreadCount(), c.min);
        EXPECT_EQ(c.pool.maxWorkerThreadTimeout(), std::chrono::seconds(3600));
        EXPECT_TRUE(eventually(
            [&] { return c.pool.idleWorkerCount() == static_cast<std::size_t>(c.min); }));
        // Idle workers stay for an hour here, so a pool that had already grown under load would
        // still show more than its minimum.
        EXPECT_EQ(c.pool.workerThreadCount(), c.min);
    }
    // Repeated calls have to return the same object, or callers would each get a pool with its own
    // limits.
    EXPECT_EQ(&_DatabaseThreadPool_::instance(), &_DatabaseThreadPool_::instance());
}

TEST(ProcessPools, StaticEntryPointsRunTheJobWithItsState) {
    Journal journal;
    DatabaseThreadPool::QueueUserWorkItem([&](std::any s) { journal.add(std::any_cast<int>(s)); },
                                          7);
    SceneThreadPool::QueueUserWorkItem([&](std::any s) { journal.add(std::any_cast<int>(s)); }, 8);
    ASSERT_TRUE(eventually([&] { return journal.size() == 2; }));
    auto values = journal.values();
    // The two pools run independently, so either job may finish first, and sorting makes the
    // comparison independent of that.
    std::sort(values.begin(), values.end());
    EXPECT_EQ(values, (std::vector<int>{7, 8}));
}

}  // namespace
}  // namespace cloud
