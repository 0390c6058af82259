/*
 * Checks the queue that carries work from other threads onto the game thread. Posted work waits
 * for the next turn, which drains the queue before its fixed steps and updates; work posted while
 * that happens waits for the turn after. The tests post through the shared queue, through the
 * engine or through postToGameThread, then turn the engine and look at what ran and in which
 * order. When the engine goes, its queue closes, and later posts return false.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <stdexcept>
#include <thread>
#include <utility>
#include <vector>

#include "platform/engine/headless_runner.h"
#include "platform/engine/tests/probe.h"
#include "platform/log/log.h"

using namespace std::chrono_literals;

namespace platform::engine {
namespace {

using testing::Probe;
using testing::Trace;

TEST(RunQueue, WorkFromSeveralThreadsRunsOnTheGameThreadInOrderPerProducer) {
    HeadlessRunner runner;
    const auto gameThread = std::this_thread::get_id();
    constexpr int kProducers = 4;
    constexpr int kPerProducer = 500;
    std::vector<std::pair<int, int>> received;  // touched on the game thread only
    std::atomic<int> offThread{0};

    std::vector<std::thread> producers;
    for (int p = 0; p < kProducers; ++p) {
        // p is copied because the loop goes on changing it, and the queue is fetched here, on the
        // game thread, so each producer holds its own share of it.
        producers.emplace_back([&, p, queue = runner.engine().runQueue()] {
            for (int i = 0; i < kPerProducer; ++i) {
                queue->post([&, p, i] {
                    if (std::this_thread::get_id() != gameThread || !isGameThread()) {
                        ++offThread;
                    }
                    received.emplace_back(p, i);
                });
            }
        });
    }
    // Keep turning while producers are still posting.
    const bool all = runner.runUntilWithin(
        [&] { return received.size() == static_cast<std::size_t>(kProducers * kPerProducer); }, 10s,
        0.001);
    // Joined before ASSERT_TRUE can leave the test, since destroying a joinable thread ends the
    // process.
    for (auto& producer : producers) {
        producer.join();
    }
    ASSERT_TRUE(all);
    EXPECT_EQ(offThread.load(), 0);
    // Next sequence number expected from each producer. Producers may interleave, so (0,0), (1,0),
    // (0,1) passes, while (0,1) before (0,0) fails.
    std::vector<int> next(kProducers, 0);
    for (const auto& [producer, sequence] : received) {
        ASSERT_EQ(sequence, next[producer]) << "producer " << producer << " out of order";
        ++next[producer];
    }
}

TEST(RunQueue, WorkPostedDuringTheDrainRunsAtTheNextTurn) {
    HeadlessRunner runner;
    Trace trace;
    Engine& engine = runner.engine();
    engine.post([&] {
        trace.push_back("first");
        // Left for the following turn, so work that keeps posting more cannot hold a single turn
        // for ever.
        engine.post([&] { trace.push_back("posted by first"); });
    });
    runner.step();
    EXPECT_EQ(trace, (Trace{"first"}));
    runner.step();
    EXPECT_EQ(trace, (Trace{"first", "posted by first"}));
}

TEST(RunQueue, WorkPostedDuringATurnRunsAtTheStartOfTheNextBeforeTheSteps) {
    // Declared before the runner so that it outlives it: the probe still writes its destroy entry
    // at teardown.
    Trace trace;
    HeadlessRunner runner;
    Engine& engine = runner.engine();
    engine.createObject("probe").addComponent<Probe>(trace, "p");
    runner.step(0.02);
    engine.post([&] { trace.push_back("posted"); });
    runner.step(0.02);
    EXPECT_EQ(trace, (Trace{"p:create", "p:start", "p:fixed", "p:update", "posted", "p:fixed",
                            "p:update"}));
}

TEST(RunQueue, AFailingPieceOfWorkIsLoggedAndTheRestRuns) {
    log::ScopedCapture capture;
    HeadlessRunner runner;
    bool ranAfter = false;
    // Posted first, so the flag below can only be set if the drain goes on after the exception.
    runner.engine().post([] { throw std::runtime_error("posted failure"); });
    runner.engine().post([&] { ranAfter = true; });
    runner.step();
    EXPECT_TRUE(ranAfter);
    EXPECT_TRUE(capture->contains("posted failure", log::Level::error));
}

TEST(RunQueue, AQueueThatOutlivesItsEngineRefusesWork) {
    std::shared_ptr<RunQueue> queue;
    bool ran = false;
    {
        HeadlessRunner runner;
        queue = runner.engine().runQueue();
        EXPECT_TRUE(postToGameThread([] {}));
        EXPECT_TRUE(queue->post([&] { ran = true; }));  // dropped at teardown, never run
    }
    EXPECT_FALSE(queue->post([&] { ran = true; }));
    EXPECT_FALSE(postToGameThread([] {}));
    EXPECT_FALSE(ran);
    EXPECT_TRUE(queue->closed());
}

TEST(RunQueue, PostToGameThreadReachesTheInnermostLiveEngine) {
    HeadlessRunner outer;
    int outerRan = 0;
    int innerRan = 0;
    {
        HeadlessRunner inner;
        EXPECT_EQ(Engine::current(), &inner.engine());
        // current() is null on a worker thread, yet postToGameThread still finds the engine
        // created last. The join makes sure that the work is queued before the step.
        std::thread([&innerRan] {
            EXPECT_EQ(Engine::current(), nullptr);
            EXPECT_TRUE(postToGameThread([&innerRan] { ++innerRan; }));
        }).join();
        inner.step();
        outer.step();
        EXPECT_EQ(innerRan, 1);
    }
    EXPECT_EQ(Engine::current(), &outer.engine());
    std::thread([&outerRan] { EXPECT_TRUE(postToGameThread([&outerRan] { ++outerRan; })); }).join();
    outer.step();
    EXPECT_EQ(outerRan, 1);
    EXPECT_EQ(innerRan, 1);
}

TEST(RunQueue, QuitRequestedFromAnotherThreadFollowsItsEarlierWork) {
    Trace trace;
    HeadlessRunner runner;
    runner.engine().createObject("probe").addComponent<Probe>(trace, "p");
    runner.step();
    EXPECT_TRUE(isGameThread());
    std::thread worker([&engine = runner.engine(), queue = runner.engine().runQueue(), &trace] {
        EXPECT_FALSE(isGameThread());
        // Posted before the quit request, which takes the same queue, so it runs first.
        queue->post([&trace] { trace.push_back("work before quit"); });
        engine.requestQuit();
    });
    worker.join();
    EXPECT_FALSE(runner.engine().quitRequested());  // travels through the queue
    runner.step();
    EXPECT_TRUE(runner.engine().hasQuit());
    // The first turn left create, start, fixed and update in the trace. The last five entries are
    // the second turn, which completes its steps and updates before quit and destroy.
    const Trace tail(trace.end() - 5, trace.end());
    EXPECT_EQ(tail, (Trace{"work before quit", "p:fixed", "p:update", "p:quit", "p:destroy"}));
}

}  // namespace
}  // namespace platform::engine
