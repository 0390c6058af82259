/*
 * Exercises how a CloudGame carries queued callbacks from other threads to the game thread, and
 * what becomes of them on disposal, on exceptions and before delivery is allowed. Producers call
 * EventQueueEnqueue, and the callbacks run when the test's own thread, which is also the game
 * thread, turns the engine through step, pumpUntil or pumpFor. A connection delivers once it has a
 * messaging client or its NoVantForNewUser state is set, so a test arranges one of the two or
 * leaves both out on purpose. The runner is made before the connection, so the test lets go of the
 * connection before the engine ends.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/clock/clock.h"
#include "platform/engine/engine.h"
#include "platform/engine/headless_runner.h"
#include "platform/log/log.h"
#include "sdk/core/cloud_game.h"
#include "sdk/testing/engine_pump.h"
#include "sdk/testing/fake_messaging_client.h"

namespace cloud {
namespace {

using namespace std::chrono_literals;
using testing::FakeMessagingClient;
using testing::pumpFor;
using testing::pumpUntil;

// A connection that delivers without a messaging client (as account creation does).
std::shared_ptr<CloudGame> deliveringGame() {
    auto game = std::make_shared<CloudGame>();
    // With neither this flag nor a client, events would stay in the queue and a test waiting for
    // them would time out.
    detail::writableState(*game).NoVantForNewUser = true;
    return game;
}

// Four producers with 250 events each give 1000 tickets, and a ticket's number is its place in the
// queue.
TEST(EventDelivery, EventsFromSeveralThreadsRunOnTheGameThreadInQueueOrder) {
    platform::engine::HeadlessRunner runner;
    auto game = deliveringGame();
    const auto gameThread = std::this_thread::get_id();

    std::mutex orderLock;  // makes "the order they entered the queue" observable
    int nextTicket = 0;
    std::vector<int> delivered;  // game thread only
    // Atomic because the failure it looks for is an event running on some other thread.
    std::atomic<int> offThread{0};
    constexpr int kProducers = 4;
    constexpr int kEach = 250;

    std::vector<std::thread> producers;
    for (int p = 0; p < kProducers; ++p) {
        producers.emplace_back([&] {
            for (int i = 0; i < kEach; ++i) {
                // The lock covers both taking the ticket and queuing the event. Were it released
                // in between, another producer could queue ticket 6 before ticket 5, and the order
                // check would fail with a correct queue.
                std::lock_guard guard(orderLock);
                const int ticket = nextTicket++;
                // The ticket is copied because the local ends with this iteration, long before the
                // event runs.
                game->EventQueueEnqueue([&, ticket] {
                    if (std::this_thread::get_id() != gameThread) {
                        ++offThread;
                    }
                    delivered.push_back(ticket);
                });
            }
        });
    }
    // Pumping starts while the producers are still queuing, so enqueue and delivery overlap. The
    // condition reads the vector without a lock because both it and the events run on this thread.
    ASSERT_TRUE(pumpUntil(runner, [&] { return delivered.size() == kProducers * kEach; }));
    for (auto& producer : producers) {
        producer.join();
    }
    EXPECT_EQ(offThread, 0);
    // Ticket i has to stand at index i, so a swap of tickets 5 and 6 is reported at index 5.
    for (std::size_t i = 0; i < delivered.size(); ++i) {
        ASSERT_EQ(delivered[i], static_cast<int>(i)) << "out of queue order at " << i;
    }
}

// The producer hands the pass to the game thread itself: a burst is one post, and the
// first turn after it delivers all of it, with no other thread left to wake first.
TEST(EventDelivery, ABurstQueuedFromAnotherThreadIsOnePostDeliveredByTheNextTurn) {
    platform::engine::HeadlessRunner runner;
    auto game = deliveringGame();
    // One turn before the baseline is taken keeps work posted during set-up apart from the burst.
    runner.step(0.001);
    const std::size_t postedBefore = runner.engine().runQueue()->size();
    std::vector<int> delivered;
    std::thread producer([&] {
        for (int i = 0; i < 50; ++i) {
            game->EventQueueEnqueue([&delivered, i] { delivered.push_back(i); });
        }
    });
    // After the join all 50 events are queued, and the engine has not turned since the baseline,
    // so the post is still waiting to be counted.
    producer.join();
    // Only one post is allowed for 50 events: those that follow the first rely on the pass already
    // on its way.
    EXPECT_EQ(runner.engine().runQueue()->size(), postedBefore + 1);
    EXPECT_TRUE(delivered.empty());  // not before a turn of the game thread
    runner.step(0.001);
    ASSERT_EQ(delivered.size(), 50u);
    EXPECT_EQ(delivered.front(), 0);
    EXPECT_EQ(delivered.back(), 49);

    // A finished pass has to make room for a new post. Otherwise this event would wait forever
    // behind a pass that has already run.
    game->EventQueueEnqueue([&delivered] { delivered.push_back(50); });  // a pass again
    runner.step(0.001);
    EXPECT_EQ(delivered.size(), 51u);
}

TEST(EventDelivery, AnEventQueuedByAHandlerIsDeliveredInTheSamePass) {
    platform::engine::HeadlessRunner runner;
    auto game = deliveringGame();
    auto& time = runner.engine().time();
    std::vector<std::uint64_t> turns;
    game->EventQueueEnqueue([&] {
        turns.push_back(time.frameCount());
        game->EventQueueEnqueue([&] {
            turns.push_back(time.frameCount());
            game->EventQueueEnqueue([&] { turns.push_back(time.frameCount()); });
        });
    });
    ASSERT_TRUE(pumpUntil(runner, [&] { return turns.size() == 3; }));
    // Equal frame numbers show that a pass goes on until the queue is empty. If it took only the
    // events present at its start, the three would land in three different frames.
    EXPECT_EQ(turns[0], turns[1]);
    EXPECT_EQ(turns[1], turns[2]);
}

TEST(EventDelivery, NothingIsDeliveredAfterDisposeAndTheDispatcherEndsAfterOneWakeUp) {
    // The outcome must be the same whichever of the two conditions allows delivery.
    for (bool withClient : {false, true}) {
        SCOPED_TRACE(withClient ? "with a messaging client" : "without a messaging client");
        platform::engine::HeadlessRunner runner;
        auto game = std::make_shared<CloudGame>();
        auto client = std::make_shared<FakeMessagingClient>();
        if (withClient) {
            game->setVant(client);
        } else {
            detail::writableState(*game).NoVantForNewUser = true;
        }
        std::atomic<int> delivered{0};
        std::thread producer([&] {
            for (int i = 0; i < 50; ++i) {
                game->EventQueueEnqueue([&] { ++delivered; });
            }
            // Disposal follows the 50 events on the same thread, and the engine does not turn
            // before the join, so no event can have run earlier.
            game->Dispose();
            game->EventQueueEnqueue([&] { ++delivered; });  // dropped
        });
        producer.join();
        // The count is 50 and not 51 because an enqueue after Dispose is refused. It is not 0
        // because Dispose leaves the queue for the game thread to empty.
        EXPECT_EQ(game->queuedEventCount(), 50u);
        EXPECT_TRUE(pumpUntil(runner, [&] { return !game->dispatcherRunning(); }));
        // Further turns give a late delivery the chance to show itself.
        pumpFor(runner, 30ms);
        EXPECT_EQ(delivered, 0);
        EXPECT_TRUE(game->MainQueueWaitHandle().isDisposed());
    }
}

TEST(EventDelivery, EventsOfADisposedConnectionAreReleasedOnTheGameThread) {
    platform::engine::HeadlessRunner runner;
    auto game = std::make_shared<CloudGame>();  // not delivering: the events stay queued
    auto held = std::make_shared<int>(0);
    std::thread producer([&] {
        game->EventQueueEnqueue([held] {});
        game->Dispose();
    });
    producer.join();
    // One reference is the test's and the other is the copy inside the queued event, so Dispose on
    // the producer's thread did not destroy the event there.
    EXPECT_EQ(held.use_count(), 2);
    // The count falls to 1 only once the engine turns, which places the destruction of what an
    // event captured on the game thread.
    ASSERT_TRUE(pumpUntil(runner, [&] { return held.use_count() == 1; }));
    EXPECT_FALSE(game->dispatcherRunning());
}

TEST(EventDelivery, DeliverQueuesInQueueModeAndOtherwiseUsesTheLauncher) {
    platform::engine::HeadlessRunner runner;
    auto game = deliveringGame();
    std::vector<std::string> seen;
    // A new connection starts in queue mode, so this goes the same way as EventQueueEnqueue.
    game->Deliver([&] { seen.push_back("queued"); });
    ASSERT_TRUE(pumpUntil(runner, [&] { return seen.size() == 1; }));

    detail::writableState(*game).UsePseudoASYNC = false;
    game->Deliver([&] { seen.push_back("dropped"); });  // no launcher
    std::vector<CloudGame::STAEvent> posted;
    // This launcher only stores the event. Whoever installs a launcher decides when the event
    // runs, as the explicit call below does.
    game->launcher = [&](CloudGame::STAEvent report) { posted.push_back(std::move(report)); };
    game->Deliver([&] { seen.push_back("launcher"); });
    ASSERT_EQ(posted.size(), 1u);
    posted[0]();
    // The report made before a launcher was set is gone for good: it is neither queued nor handed
    // to the launcher set later.
    EXPECT_EQ(seen, (std::vector<std::string>{"queued", "launcher"}));
}

TEST(EventDelivery, DisposeInsideAHandlerStopsThePass) {
    platform::engine::HeadlessRunner runner;
    auto game = deliveringGame();
    std::vector<int> delivered;
    game->EventQueueEnqueue([&] { delivered.push_back(1); });
    game->EventQueueEnqueue([&] {
        delivered.push_back(2);
        game->Dispose();
    });
    // All three events are queued before the first turn, so a single pass would reach this one if
    // it did not check for disposal between events.
    game->EventQueueEnqueue([&] { delivered.push_back(3); });
    ASSERT_TRUE(pumpUntil(runner, [&] { return !game->dispatcherRunning(); }));
    pumpFor(runner, 20ms);
    // The second event still counts, since it had recorded itself before it disposed the
    // connection.
    EXPECT_EQ(delivered, (std::vector<int>{1, 2}));
}

TEST(EventDelivery, WithoutAMessagingClientEventsWaitUntilDeliveryIsAllowed) {
    platform::engine::HeadlessRunner runner;
    auto game = std::make_shared<CloudGame>();
    std::vector<int> delivered;
    game->EventQueueEnqueue([&] { delivered.push_back(1); });
    // The signal of the first event is used up here without a delivery, but the event itself stays
    // in the queue.
    pumpFor(runner, 30ms);
    EXPECT_TRUE(delivered.empty());

    detail::writableState(*game).NoVantForNewUser = true;
    game->EventQueueEnqueue([&] { delivered.push_back(2); });  // the next signal starts a pass
    ASSERT_TRUE(pumpUntil(runner, [&] { return delivered.size() == 2; }));
    // The waiting event kept its place ahead of the newer one.
    EXPECT_EQ(delivered, (std::vector<int>{1, 2}));
}

TEST(EventDelivery, AThrowingEventOrCompletionHandlerDoesNotStopLaterReports) {
    platform::log::ScopedCapture capture;
    platform::engine::HeadlessRunner runner;
    auto game = deliveringGame();
    std::vector<std::int32_t> completions;
    auto handler = game->onCompletion.attach([&](std::int32_t code, CloudGame&) {
        completions.push_back(code);
        // Throws after recording the code, so the list counts the call even though the handler
        // failed.
        throw std::runtime_error("game handler failed");
    });
    std::vector<int> delivered;
    std::thread producer([&] {
        // Two kinds of failure are covered: here a handler throws inside the completion report,
        // and in the next event the exception leaves the event itself.
        game->EventQueueEnqueue([&] { game->_OnVantComplition(); });
        game->EventQueueEnqueue([&] { throw std::runtime_error("unguarded report"); });
        game->EventQueueEnqueue([&] { delivered.push_back(1); });
        game->EventQueueEnqueue([&] { game->_OnVantComplition(); });
    });
    producer.join();
    // The second completion is the last event queued, so once it is seen the ones before it have
    // been dealt with and can be checked without another wait.
    ASSERT_TRUE(pumpUntil(runner, [&] { return completions.size() == 2; }));
    EXPECT_EQ(delivered, std::vector<int>{1});
    EXPECT_TRUE(game->dispatcherRunning());

    game->EventQueueEnqueue([&] { delivered.push_back(2); });
    ASSERT_TRUE(pumpUntil(runner, [&] { return delivered.size() == 2; }));
}

TEST(EventDelivery, EachPassRecordsTheHeartbeatOnTheMessagingClient) {
    // A manual clock stands still, so the recorded tick can be compared for equality.
    auto clock = std::make_shared<platform::clock::ManualClockSource>(123456789);
    platform::clock::ScopedClockSource useClock(clock);
    platform::engine::HeadlessRunner runner;
    auto game = std::make_shared<CloudGame>();
    auto client = std::make_shared<FakeMessagingClient>();
    // The client serves twice here: it allows delivery and it receives the heartbeat.
    game->setVant(client);
    bool delivered = false;
    game->EventQueueEnqueue([&] { delivered = true; });
    ASSERT_TRUE(pumpUntil(runner, [&] { return delivered; }));
    // How many passes the pump needs is not fixed, so only a lower bound is asked.
    EXPECT_GE(client->heartbeats, 1);
    EXPECT_EQ(client->tickLastDispatcher, 123456789);
}

TEST(EventDelivery, ReleasingTheConnectionWhileEventsArePendingIsSafe) {
    platform::engine::HeadlessRunner runner;
    // Lives outside the block because events that refer to it may outlast the connection's
    // release.
    std::atomic<int> delivered{0};
    {
        auto game = deliveringGame();
        std::thread producer([&] {
            for (int i = 0; i < 100; ++i) {
                game->EventQueueEnqueue([&] { ++delivered; });
            }
        });
        producer.join();
        runner.step(0.001);  // a pass may already be posted when the connection goes
    }
    // How many events ran before the release does not matter. What counts is that later turns,
    // which may still meet a posted pass, add none.
    const int atRelease = delivered;
    pumpFor(runner, 20ms);
    EXPECT_EQ(delivered, atRelease);
}

TEST(EventDispatcherStep, RecordsTheHeartbeatInEngineModeAndDropsTheQueueOnceDisposed) {
    auto clock = std::make_shared<platform::clock::ManualClockSource>(1000);
    platform::clock::ScopedClockSource useClock(clock);
    platform::engine::HeadlessRunner runner;
    auto game = std::make_shared<CloudGame>();
    auto client = std::make_shared<FakeMessagingClient>();

    game->EventDispatcher();  // no messaging client: nothing to record
    game->setVant(client);
    game->EventDispatcher();  // not in engine mode
    EXPECT_EQ(client->heartbeats, 0);
    detail::writableState(*game).UsePseudoSTA = true;
    // Moving the clock from 1000 to 2000 ties the recorded tick to the call that follows.
    clock->set(2000);
    game->EventDispatcher();
    EXPECT_EQ(client->heartbeats, 1);
    EXPECT_EQ(client->tickLastDispatcher, 2000);

    detail::writableState(*game).UsePseudoASYNC =
        false;  // keep the dispatcher from draining meanwhile
    game->EventQueueEnqueue([] {});
    game->EventQueueEnqueue([] {});
    game->Dispose();
    // Dispose itself leaves both events in place, and the direct dispatcher call below is what
    // drops them.
    EXPECT_EQ(game->queuedEventCount(), 2u);
    game->EventDispatcher();
    EXPECT_TRUE(game->queuedEventCount() == 0);
    // Still 1, because a disposed connection records no further heartbeat.
    EXPECT_EQ(client->heartbeats, 1);
}

}  // namespace
}  // namespace cloud
