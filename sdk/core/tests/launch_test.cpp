/*
 * Follows KelmLaunch from the call to the reports that reach the game's handlers. A launch
 * switches the connection to engine mode, registers it with the pump, obtains a messaging client
 * from the factory in SdkSetup and starts that client. The tests replace the factory to count
 * calls, to return no client, or to get hold of the connection and play the part of the client's
 * own threads. A disposed connection is turned away before any of these steps.
 */
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "platform/engine/engine.h"
#include "platform/engine/game_object.h"
#include "platform/engine/headless_runner.h"
#include "platform/log/log.h"
#include "sdk/core/cloud_codes.h"
#include "sdk/core/cloud_game.h"
#include "sdk/core/event_pump.h"
#include "sdk/core/thread_model.h"
#include "sdk/testing/engine_pump.h"
#include "sdk/testing/fake_messaging_client.h"
#include "sdk/testing/test_sdk.h"

namespace cloud {
namespace {

using testing::FakeMessagingClient;
using testing::pumpUntil;

using testing::TestSdk;

// Separates clients requested from the factory, counted here, from launches, counted by the client
// itself.
struct LaunchCalls {
    int clients = 0;
    std::shared_ptr<FakeMessagingClient> client = std::make_shared<FakeMessagingClient>();
};

// The SDK started with a messaging client that counts its launches.
std::function<void(SdkSetup&)> countingClient(LaunchCalls& calls) {
    // The factory keeps a reference to the counters, so they must outlive the SDK. The tests
    // declare them before the TestSdk for that reason.
    return [&calls](SdkSetup& setup) {
        setup.messagingClient = [&calls](const std::shared_ptr<CloudGame>&) {
            ++calls.clients;
            return calls.client;
        };
    };
}

// Returns null both when the kernel object does not exist and when it lacks the component.
_QelUged_* pumpOf(platform::engine::Engine& engine) {
    auto* kernel = engine.findObject(_QelUged_::kObjectName);
    return kernel != nullptr ? kernel->getComponent<_QelUged_>() : nullptr;
}

TEST(Launch, EngineLaunchSetsItsModeRegistersWithThePumpAndStartsTheClientOnce) {
    LaunchCalls calls;
    platform::engine::HeadlessRunner runner;
    TestSdk sdk(runner.engine(), countingClient(calls));
    auto game = std::make_shared<CloudGame>("u", "p", "g", std::vector<std::uint8_t>(128));

    game->KelmLaunch();
    // A second launch must change nothing, which the counts of 1 and the single registration below
    // confirm.
    game->KelmLaunch();

    EXPECT_TRUE(game->HasLaunched());
    EXPECT_TRUE(game->UsePseudoSTA());
    EXPECT_TRUE(game->EventDispatcherRequired());
    EXPECT_TRUE(game->UsePseudoASYNC());
    EXPECT_EQ(game->iVantTimeout(), 20000);
    // The launch sets the mode for the whole process as well as on the connection.
    EXPECT_TRUE(_ThreadModel_::instance().UsePSTA);
    EXPECT_TRUE(_ThreadModel_::instance().UseASYNC);
    EXPECT_EQ(calls.clients, 1);
    EXPECT_EQ(calls.client->launches, 1);
    EXPECT_EQ(game->vant(), calls.client);
    auto* pump = pumpOf(runner.engine());
    ASSERT_NE(pump, nullptr);
    EXPECT_EQ(pump->registeredGames(), (std::vector<std::shared_ptr<CloudGame>>{game}));
}

TEST(Launch, ADisposedConnectionIsNotLaunched) {
    LaunchCalls calls;
    platform::log::ScopedCapture capture;
    platform::engine::HeadlessRunner runner;
    TestSdk sdk(runner.engine(), countingClient(calls));
    auto game = std::make_shared<CloudGame>();
    game->Dispose();
    game->KelmLaunch();
    EXPECT_EQ(calls.clients, 0);
    EXPECT_FALSE(game->HasLaunched());
    // Null here means that the refusal came before registration, since the pump's object was not
    // even created.
    EXPECT_EQ(pumpOf(runner.engine()), nullptr);
    EXPECT_TRUE(capture->contains("launch refused", platform::log::Level::error));
}

TEST(Launch, AMessagingClientThatCannotBeMadeIsSaid) {
    platform::log::ScopedCapture capture;
    platform::engine::HeadlessRunner runner;
    TestSdk sdk(runner.engine(), [](SdkSetup& setup) {
        setup.messagingClient = [](const std::shared_ptr<CloudGame>&) {
            // The factory reports failure by returning an empty pointer, not by throwing.
            return std::shared_ptr<MessagingClientLink>();
        };
    });
    auto game = std::make_shared<CloudGame>();
    game->KelmLaunch();
    // The launch returns normally in this case, so the missing client and the error in the log are
    // what tell of the failure.
    EXPECT_EQ(game->vant(), nullptr);
    EXPECT_TRUE(capture->contains("without a messaging client", platform::log::Level::error));
}

TEST(Launch, ReportsOfTheClientsThreadsReachTheGameThreadInOrder) {
    // A weak reference, so that the factory's capture does not keep the connection alive after the
    // test lets go of it.
    std::weak_ptr<CloudGame> launched;
    std::thread startup;
    auto client = std::make_shared<FakeMessagingClient>();
    SessionValues session;
    // The value 99 is traced through the test: it returns in the completion report and again in
    // the registration at the end.
    session.poid = 99;
    session.completionCode = 0;
    client->setSession(session);

    platform::engine::HeadlessRunner runner;
    TestSdk sdk(runner.engine(), [&](SdkSetup& setup) {
        setup.messagingClient = [&](const std::shared_ptr<CloudGame>& game) {
            launched = game;
            return client;
        };
    });
    auto game = std::make_shared<CloudGame>();
    const auto gameThread = std::this_thread::get_id();
    std::vector<std::string> reports;
    int offThread = 0;
    auto onState = game->onStateChanged.attach([&](std::int32_t state, std::int32_t, CloudGame&) {
        // The comparison adds 1 for a call on a wrong thread and 0 otherwise.
        offThread += std::this_thread::get_id() != gameThread;
        reports.push_back("state " + std::to_string(state));
    });
    auto onDone = game->onCompletion.attach([&](std::int32_t code, CloudGame& g) {
        offThread += std::this_thread::get_id() != gameThread;
        reports.push_back("completion " + std::to_string(code) + " poid " +
                          std::to_string(g.poid()));
    });

    game->KelmLaunch();
    // The lock gives the thread a strong reference, so the connection cannot end while reports are
    // being queued.
    startup = std::thread([target = launched.lock()] {
        for (std::int32_t state :
             {StateCode::Located, StateCode::SocketOpen, StateCode::CredentialsSent,
              StateCode::LoginAccepted, StateCode::ChannelFound, StateCode::Online}) {
            // The state handler is called inside the event, hence on the game thread. The event's
            // own copy of the pointer keeps the connection alive until the event has run or been
            // dropped.
            target->EventQueueEnqueue([target, state] {
                target->OnVantStateChanged(std::any{}, CloudEventArgs{state, 0, "", {}});
            });
        }
        // Queued after the six states, so queue order alone makes the completion the last report.
        target->EventQueueEnqueue([target] { target->OnVantComplition(std::any{}); });
    });
    startup.join();

    // Six states and one completion make seven reports.
    ASSERT_TRUE(pumpUntil(runner, [&] { return reports.size() == 7; }));
    EXPECT_EQ(offThread, 0);
    EXPECT_EQ(reports,
              (std::vector<std::string>{"state 100", "state 300", "state 310", "state 400",
                                        "state 410", "state 600", "completion 0 poid 99"}));
    EXPECT_GE(client->heartbeats, 1);
    ASSERT_EQ(client->registered().size(), 1u);
    // The sid that the client receives is the poid of its own session.
    EXPECT_EQ(client->registered()[0].sid, 99u);
}

}  // namespace
}  // namespace cloud
