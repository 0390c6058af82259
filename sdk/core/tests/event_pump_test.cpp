/*
 * Checks the hidden engine object whose _QelUged_ component holds the registered connections,
 * records their heartbeats at each fixed step and disposes them when the application quits. A
 * connection joins by being given a _uwpGameEventDispatcher_, which can be made only on the game
 * thread of an engine, and it leaves the list through Dispose. The tests also cover scene loads, a
 * quit that races with Dispose on other threads, and a registration that outlives its engine.
 */
#include "sdk/core/event_pump.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <thread>

#include "platform/clock/clock.h"
#include "platform/engine/engine.h"
#include "platform/engine/game_object.h"
#include "platform/engine/headless_runner.h"
#include "sdk/core/cloud_game.h"
#include "sdk/core/game_event_dispatcher.h"
#include "sdk/core/invalid_operation.h"
#include "sdk/testing/fake_messaging_client.h"

namespace cloud {
namespace {

using testing::FakeMessagingClient;

// What the engine launch does for the pump: engine mode and a registration.
void registerWithPump(const std::shared_ptr<CloudGame>& game) {
    // The dispatcher step records heartbeats only in this mode, so registration alone would leave
    // the counts at zero.
    detail::writableState(*game).UsePseudoSTA = true;
    // The connection owns its registration through this pointer.
    game->setEventDispatcherRunner(std::make_unique<_uwpGameEventDispatcher_>(game));
}

// Counts by renaming each match until the lookup finds none: with two matches, both get the
// suffix, the third lookup is null and the result is 2. The objects keep their new names, so call
// it after the last lookup by name.
std::size_t objectsNamed(platform::engine::Engine& engine, const std::string& name) {
    std::size_t count = 0;
    for (platform::engine::GameObject* object = engine.findObject(name); object != nullptr;) {
        ++count;
        object->setName(name + "#counted");  // so that findObject moves on
        object = engine.findObject(name);
    }
    return count;
}

TEST(EventPump, ConnectionsShareOneHiddenKernelObject) {
    platform::engine::HeadlessRunner runner;
    auto& engine = runner.engine();
    auto first = std::make_shared<CloudGame>();
    auto second = std::make_shared<CloudGame>();
    registerWithPump(first);
    registerWithPump(second);

    platform::engine::GameObject* kernel = engine.findObject("@tovringamekernel");
    ASSERT_NE(kernel, nullptr);
    EXPECT_TRUE(kernel->hiddenFromHierarchy());
    const auto roots = engine.hierarchyRoots();
    // The flag alone would not be enough: the object must also be absent from the roots that the
    // engine lists.
    EXPECT_EQ(std::find(roots.begin(), roots.end(), kernel), roots.end());
    auto* pump = kernel->getComponent<_QelUged_>();
    ASSERT_NE(pump, nullptr);
    // The list keeps the order of registration, and the vector comparison depends on that.
    EXPECT_EQ(pump->registeredGames(), (std::vector<std::shared_ptr<CloudGame>>{first, second}));

    first->Dispose();
    // Leaving the list also gives up the pump's shared reference, which would otherwise keep a
    // disposed connection alive.
    EXPECT_EQ(pump->registeredGames(), (std::vector<std::shared_ptr<CloudGame>>{second}));
    EXPECT_EQ(objectsNamed(engine, "@tovringamekernel"), 1u);
}

TEST(EventPump, SurvivesSceneLoads) {
    platform::engine::HeadlessRunner runner;
    auto& engine = runner.engine();
    engine.scenes().add(0, "first", [](platform::engine::Engine&) {});
    engine.scenes().add(1, "second", [](platform::engine::Engine&) {});
    auto game = std::make_shared<CloudGame>();
    registerWithPump(game);
    // A control object: its disappearance proves that the load really cleared the scene, so the
    // kernel object's survival means something.
    engine.createObject("scenery");

    ASSERT_TRUE(engine.loadScene(1));
    runner.step();
    runner.step();

    EXPECT_EQ(engine.findObject("scenery"), nullptr);
    platform::engine::GameObject* kernel = engine.findObject("@tovringamekernel");
    ASSERT_NE(kernel, nullptr);
    EXPECT_TRUE(kernel->keptAcrossLoads());
    auto* pump = kernel->getComponent<_QelUged_>();
    ASSERT_NE(pump, nullptr);
    EXPECT_EQ(pump->registeredGames(), (std::vector<std::shared_ptr<CloudGame>>{game}));
}

TEST(EventPump, EveryFixedStepRecordsTheHeartbeatOfLiveConnections) {
    auto clock = std::make_shared<platform::clock::ManualClockSource>(5000);
    platform::clock::ScopedClockSource useClock(clock);
    platform::engine::HeadlessRunner runner;
    auto live = std::make_shared<CloudGame>();
    auto disposed = std::make_shared<CloudGame>();
    auto liveClient = std::make_shared<FakeMessagingClient>();
    auto disposedClient = std::make_shared<FakeMessagingClient>();
    // Both connections get a client and a registration, so disposal is the only difference between
    // them.
    live->setVant(liveClient);
    disposed->setVant(disposedClient);
    registerWithPump(live);
    registerWithPump(disposed);
    disposed->Dispose();

    const auto stepsBefore = runner.engine().time().fixedStepCount();
    runner.step(0.1);  // five fixed steps of 0.02 s
    const auto steps = runner.engine().time().fixedStepCount() - stepsBefore;
    // Five steps are expected from 0.1 s, but rounding of the accumulated time may leave four,
    // hence the lower bound.
    ASSERT_GE(steps, 4u);
    // Delivery passes record heartbeats too, so the count may exceed the number of fixed steps.
    EXPECT_GE(liveClient->heartbeats, static_cast<int>(steps));
    EXPECT_EQ(liveClient->tickLastDispatcher, 5000);
    EXPECT_EQ(disposedClient->heartbeats, 0);
}

TEST(EventPump, QuittingTheApplicationDisposesEveryRegisteredConnection) {
    platform::engine::HeadlessRunner runner;
    std::vector<std::shared_ptr<CloudGame>> games;
    std::vector<std::shared_ptr<FakeMessagingClient>> clients;
    for (int i = 0; i < 3; ++i) {
        games.push_back(std::make_shared<CloudGame>());
        clients.push_back(std::make_shared<FakeMessagingClient>());
        games.back()->setVant(clients.back());
        registerWithPump(games.back());
    }
    // A control that never registers: the quit must reach connections through the pump's list and
    // no other way.
    auto unregistered = std::make_shared<CloudGame>();

    runner.engine().requestQuit();
    // The quit is only requested above, and this turn carries it out.
    runner.step();

    ASSERT_TRUE(runner.engine().hasQuit());
    for (std::size_t i = 0; i < games.size(); ++i) {
        EXPECT_TRUE(games[i]->Disposed()) << i;
        // Exactly one close means that the quit disposes each connection without closing its
        // client twice.
        EXPECT_EQ(clients[i]->closes, 1) << i;
    }
    EXPECT_FALSE(unregistered->Disposed());
}

TEST(EventPump, QuitWhileOtherThreadsDisposeConnectionsCompletes) {
    // Dispose takes the connection's lock, then the pump's list lock; the quit walk
    // must not hold the list lock while it disposes, or the two would deadlock.
    for (int round = 0; round < 20; ++round) {
        // Each round needs a fresh engine because the previous one has quit.
        platform::engine::HeadlessRunner runner;
        std::vector<std::shared_ptr<CloudGame>> games;
        for (int i = 0; i < 16; ++i) {
            games.push_back(std::make_shared<CloudGame>());
            games.back()->setVant(std::make_shared<FakeMessagingClient>());
            registerWithPump(games.back());
        }
        // Holds both threads back until just before the quit turn, which makes an overlap with the
        // quit walk likely.
        std::atomic<bool> go{false};
        std::vector<std::thread> disposers;
        for (int t = 0; t < 2; ++t) {
            disposers.emplace_back([&, t] {
                while (!go) {
                    std::this_thread::yield();
                }
                for (std::size_t i = 0; i < games.size(); ++i) {
                    // The threads walk in opposite directions: with 16 connections, thread 0
                    // starts at index 0 and thread 1 at index 15. Together with the quit walk, a
                    // connection may be disposed three times, so Dispose has to accept repeated
                    // and simultaneous calls.
                    games[t == 0 ? i : games.size() - 1 - i]->Dispose();
                }
            });
        }
        runner.engine().requestQuit();
        go = true;
        runner.step();
        for (auto& disposer : disposers) {
            // A deadlock would show as a test that hangs, either in the step above or in this
            // join.
            disposer.join();
        }
        ASSERT_TRUE(runner.engine().hasQuit());
        for (const auto& game : games) {
            ASSERT_TRUE(game->Disposed());
        }
    }
}

TEST(EventPump, ARegistrationOutlivingTheEngineLeavesSafely) {
    // Declared outside the block so that the engine and its pump end first, leaving the connection
    // with a registration whose pump is gone.
    auto game = std::make_shared<CloudGame>();
    {
        platform::engine::HeadlessRunner runner;
        registerWithPump(game);
    }
    EXPECT_NO_THROW(game->Dispose());
    EXPECT_TRUE(game->Disposed());
}

TEST(EventPump, RegistrationNeedsTheGameThreadOfAnEngine) {
    auto game = std::make_shared<CloudGame>();
    // No runner exists in this test, so the constructor finds no engine to register with and
    // throws.
    EXPECT_THROW(_uwpGameEventDispatcher_{game}, InvalidOperationError);
}

}  // namespace
}  // namespace cloud
