// Disposing the connection during each stage of the login, and once online: no
// report reaches the game afterwards, every thread of the client ends, the socket is
// closed, and the client is released with the connection.

#include <gtest/gtest.h>

#include <atomic>

#include "platform/log/log.h"
#include "platform/thread/testing/threads_named.h"
#include "sdk/messaging/detail/finishing_threads.h"
#include "sdk/testing/vant_fixture.h"

namespace cloud::testing {
namespace {

enum class Stage {
    locating,
    opening,
    open,
    credentialsSent,
    channelLookup,
    nicknameLookup,
    online
};

std::string stageName(const ::testing::TestParamInfo<Stage>& info) {
    switch (info.param) {
        case Stage::locating:
            return "Locating";
        case Stage::opening:
            return "Opening";
        case Stage::open:
            return "Open";
        case Stage::credentialsSent:
            return "CredentialsSent";
        case Stage::channelLookup:
            return "ChannelLookup";
        case Stage::nicknameLookup:
            return "NicknameLookup";
        case Stage::online:
            return "Online";
    }
    return "Unknown";
}

class DisposeDuring : public VantFixture, public ::testing::WithParamInterface<Stage> {
  protected:
    // Brings the login to the stage and leaves it waiting there.
    ScriptedSocket* reach(Stage stage) {
        switch (stage) {
            case Stage::locating:
                services->locatorGate.hold();
                launch();
                EXPECT_TRUE(services->locatorGate.waitArrived());
                return nullptr;
            case Stage::opening:
                return launchToSocket();
            case Stage::open:
                return launchToOpen();
            case Stage::credentialsSent:
                return launchToCredentialsSent();
            case Stage::channelLookup:
            case Stage::nicknameLookup: {
                Gate& gate =
                    stage == Stage::channelLookup ? services->channelGate : services->nicknameGate;
                gate.hold();
                ScriptedSocket* socket = launchToCredentialsSent();
                socket->deliver("+0/s/1/2/" + std::string(kToken));
                EXPECT_TRUE(gate.waitArrived());
                return socket;
            }
            case Stage::online: {
                ScriptedSocket* socket = loginOnline();
                PrivacySend(*game, "queued", 9);
                return socket;
            }
        }
        return nullptr;
    }
};

TEST_P(DisposeDuring, NoReportNoThreadAndTheSocketClosed) {
    ScriptedSocket* socket = reach(GetParam());
    pumpFor(std::chrono::milliseconds(5));
    const std::size_t reportsBefore = reports.size();
    const auto client = vant();
    ASSERT_NE(client, nullptr);

    game->Dispose();
    pumpFor(std::chrono::milliseconds(100));
    EXPECT_EQ(reports.size(), reportsBefore) << "a report after the disposal";

    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(3);
    while (client->runningThreads() > 0 && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    EXPECT_EQ(client->runningThreads(), 0);
    if (socket != nullptr) {
        EXPECT_TRUE(socket->waitForClosed() || socket->disposed());
        EXPECT_GE(socket->clientCloses(), 1);
    }
    // A late message from the server is not handled.
    if (socket != nullptr && !socket->disposed()) {
        socket->deliver("+0/s/1/2/" + std::string(kToken));
    }
    services->channelGate.release();
    services->nicknameGate.release();
    services->locatorGate.release();
    pumpFor(std::chrono::milliseconds(30));
    EXPECT_EQ(reports.size(), reportsBefore);
    // TearDown checks that the client is released with the connection.
}

INSTANTIATE_TEST_SUITE_P(Stages, DisposeDuring,
                         ::testing::Values(Stage::locating, Stage::opening, Stage::open,
                                           Stage::credentialsSent, Stage::channelLookup,
                                           Stage::nicknameLookup, Stage::online),
                         stageName);

TEST_F(VantFixture, DisposeWhileTheSocketIsBeingCreatedStillClosesIt) {
    // The locator answers, then the disposal comes before the socket exists: the socket
    // made afterwards is never opened.
    services->locatorGate.hold();
    launch();
    ASSERT_TRUE(services->locatorGate.waitArrived());
    game->Dispose();
    services->locatorGate.release();
    pumpFor(std::chrono::milliseconds(50));
    EXPECT_TRUE(reports.empty());
    EXPECT_EQ(peer.created(), 0);
}

}  // namespace
}  // namespace cloud::testing

namespace cloud::testing {
namespace {

TEST_F(VantFixture, DisposeSendsWhatWasQueuedThenCloses) {
    ScriptedSocket* socket = loginOnline();
    const std::size_t before = socket->sent().size();
    SendOnClose(*game, "last words", 9);
    PrivacySend(*game, "and these", 9);
    game->Dispose();
    ASSERT_TRUE(socket->waitForClosed());
    const auto sent = socket->sent();
    ASSERT_EQ(sent.size(), before + 2);
    EXPECT_EQ(sent[before].data[2], 48);
    EXPECT_EQ(textOf(sent[before + 1].data).substr(47), "and these");
    PrivacySend(*game, "too late", 9);
    pumpFor(std::chrono::milliseconds(20));
    EXPECT_EQ(socket->sent().size(), before + 2);
}

}  // namespace
}  // namespace cloud::testing

namespace cloud::testing {
namespace {

using platform::testing::threadsNamedSettled;

// Something of a thread's own that is cleaned up as the thread ends, slowly, as a TLS
// library's per-thread state is.
std::atomic<bool> slowThreadStateFreed{false};
struct SlowThreadState {
    ~SlowThreadState() {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        slowThreadStateFreed = true;
    }
    void touch() {}
};
thread_local SlowThreadState slowThreadState;

// The connection is disposed and dropped while a look-up still runs on the dispatch
// thread, so that thread releases the client last and cannot join itself. The wait at
// quit still ends it: once it returned, the thread has ended, its own clean-up done.
TEST_F(VantFixture, JoinAtQuitEndsAThreadThatReleasedItsClientItself) {
    handshakeBound = 0;  // no startup thread waiting on the handshake
    slowThreadStateFreed = false;
    services->onChannelLookup = [] { slowThreadState.touch(); };
    services->channelGate.holdThroughStops();
    ScriptedSocket* socket = launchToCredentialsSent();
    socket->deliver("+0/s/1/2/" + std::string(kToken));
    ASSERT_TRUE(services->channelGate.waitArrived());
    game->Dispose();
    game.reset();
    pumpFor(std::chrono::milliseconds(20));
    ASSERT_FALSE(client.expired()) << "the look-up no longer holds the client";
    EXPECT_EQ(threadsNamedSettled("vant-dispatch", 1), 1);

    services->channelGate.release();
    ASSERT_TRUE(detail::JoinMessagingThreads(std::chrono::seconds(5)));
    EXPECT_TRUE(slowThreadStateFreed) << "the dispatch thread was still ending";
    EXPECT_TRUE(client.expired());
    EXPECT_EQ(detail::FinishingThreads::instance().running(), 0);
    for (const char* name : {"vant-startup", "vant-dispatch", "vant-sender", "vant-reaper"}) {
        EXPECT_EQ(threadsNamedSettled(name, 0), 0) << name;
    }
}

// A client still online keeps its threads: the wait gives up at its limit and says so,
// and the same wait succeeds once the connection was disposed.
TEST_F(VantFixture, JoinAtQuitGivesUpOnAClientStillOnline) {
    loginOnline();
    platform::log::ScopedCapture capture;
    EXPECT_FALSE(detail::JoinMessagingThreads(std::chrono::milliseconds(100)));
    EXPECT_TRUE(capture->contains("still running", platform::log::Level::warning));
    game->Dispose();
    game.reset();
    EXPECT_TRUE(detail::JoinMessagingThreads(std::chrono::seconds(5)));
    EXPECT_EQ(detail::FinishingThreads::instance().running(), 0);
}

}  // namespace
}  // namespace cloud::testing
