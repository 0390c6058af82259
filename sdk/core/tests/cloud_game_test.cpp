/*
 * Exercises a CloudGame connection without a network: construction, the choice between attached
 * and overridable handlers, login completion, subscription feedback and disposal. A
 * FakeMessagingClient handed over with setVant stands where a launch would put the real client; it
 * supplies the session values and records what the connection asks of it. RecordingGame and
 * FakeScene note the calls that reach the game and a scene, so the tests compare lists in which
 * order counts. Where a test uses a HeadlessRunner, it is declared before the game and therefore
 * outlives it. The connection limit is process-wide, so the test that changes it also puts it
 * back.
 */
#include "sdk/core/cloud_game.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "platform/engine/headless_runner.h"
#include "platform/log/log.h"
#include "platform/net/http/connection_limit.h"
#include "platform/thread/background_thread.h"
#include "sdk/core/cloud_codes.h"
#include "sdk/core/invalid_operation.h"
#include "sdk/core/thread_model.h"
#include "sdk/core/tovrin_thread_pool.h"
#include "sdk/testing/engine_pump.h"
#include "sdk/testing/fake_messaging_client.h"

namespace cloud {
namespace {

using testing::FakeMessagingClient;
using testing::pumpUntil;

// An arbitrary byte pattern: the tests only hand it to the constructor and compare it as a whole,
// and none looks inside it.
const std::vector<std::uint8_t> kCert(128, 0x5a);

// The name is normalized on the way in ("Player One" becomes "playerone"), while the password
// keeps its capitals and its space.
TEST(CloudGame, ConstructionStoresCredentialsAndInitialValues) {
    platform::engine::HeadlessRunner runner;
    auto game = std::make_shared<CloudGame>("Player One", "Pass Word", "GUID-TEXT", kCert);
    EXPECT_EQ(game->gameUserid(), "playerone");
    EXPECT_EQ(game->gamePasswd(), "Pass Word");
    EXPECT_EQ(game->gameGGUID(), "GUID-TEXT");
    EXPECT_EQ(game->gameCert(), kCert);
    EXPECT_EQ(game->completionCode(), -1);
    // The constructor's time-out; KelmLaunch replaces it with 20000, so this value holds only
    // until that launch.
    EXPECT_EQ(game->iVantTimeout(), 15000);
    EXPECT_EQ(game->__testFirewallMilliSecond, 5000.0f);
    EXPECT_EQ(game->poid(), 0u);
    // The pseudo-async action is already set by construction, so _Launch, which installs one only
    // when it is missing, does not start EventDispatcherAsync a second time.
    EXPECT_TRUE(game->UsePseudoASYNC());
    // Off until KelmLaunch turns it on; _Launch creates an event dispatcher runner only when this
    // is set.
    EXPECT_FALSE(game->UsePseudoSTA());
    EXPECT_TRUE(game->UsePseudoAsyncAction() != nullptr);
    EXPECT_TRUE(game->dispatcherRunning());
    EXPECT_FALSE(game->Disposed());
    EXPECT_EQ(game->vant(), nullptr);
}

// Spaces, carriage returns and line feeds are dropped wherever they stand, inside the name as well
// as at its ends. Other white space is kept, as the tab case shows, and an empty name stays empty.
TEST(CloudGame, UseridIsLowerCasedWithoutSpacesAndLineBreaks) {
    platform::engine::HeadlessRunner runner;
    const std::pair<const char*, const char*> cases[] = {
        {"Ab C\r\n", "abc"},
        {"  MiXeD\nCase ", "mixedcase"},
        {"tab\tstays", "tab\tstays"},
        {"", ""},
    };
    for (const auto& [given, stored] : cases) {
        auto game = std::make_shared<CloudGame>(given, "", "", std::vector<std::uint8_t>{});
        EXPECT_EQ(game->gameUserid(), stored) << '"' << given << '"';
    }
    EXPECT_EQ(std::make_shared<CloudGame>()->gameUserid(), "");
}

// Construction must throw on a background thread, whether that is a BackgroundThread or a pool
// worker. The two locals are written by the worker without a lock, so they may be read only after
// the inner block has ended it.
TEST(CloudGame, ConstructionOnABackgroundThreadFailsWithTheMainThreadMessage) {
    std::string message;
    bool constructed = false;
    {
        platform::BackgroundThread worker("bg-construct", [&](std::stop_token) {
            try {
                auto game = std::make_shared<CloudGame>("u", "p", "g", kCert);
                constructed = true;
            } catch (const InvalidOperationError& e) {
                message = e.what();
            }
        });
    }
    EXPECT_FALSE(constructed);
    EXPECT_EQ(message, "new CloudGame() can only be called from the main thread");

    // A pool worker is a background thread as well.
    _TovrinThreadPool pool(1, 1, std::chrono::milliseconds(1000));
    // Atomic because the pool's worker increments it while this thread polls it.
    std::atomic<int> refused{0};
    pool.QueueUserWorkItem([&](std::any) {
        try {
            std::make_shared<CloudGame>();
        } catch (const InvalidOperationError&) {
            ++refused;
        }
    });
    // The wait is bounded: if the constructor did not throw, the count would stay 0 and the check
    // below would fail after five seconds instead of hanging the test run.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (refused == 0 && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_EQ(refused, 1);
}

// What counts is whether the thread is a background one, not whether it is the process's first: a
// plain std::thread may construct a game, although the refusal message speaks of the main thread.
// The join comes before the flag is read, so the write is complete and visible.
TEST(CloudGame, ConstructionOnAForegroundThreadSucceeds) {
    bool constructed = false;
    std::thread foreground([&] {
        auto game = std::make_shared<CloudGame>("u", "p", "g", kCert);
        constructed = game->dispatcherRunning();
    });
    foreground.join();
    EXPECT_TRUE(constructed);
}

// Construction lifts a limit below 10 to 10 and never lowers one: 2 becomes 10, while 11 and 16
// stay as they are. A temporary game is enough, since the change is made by the constructor and
// outlasts the object.
TEST(CloudGame, RaisesAPerServerConnectionLimitOfTenOrLessToTen) {
    namespace http = platform::net::http;
    const long before = http::maxConnectionsPerHost();
    const std::pair<long, long> cases[] = {{2, 10}, {10, 10}, {11, 11}, {16, 16}};
    for (const auto& [limit, after] : cases) {
        http::setMaxConnectionsPerHost(limit);
        std::make_shared<CloudGame>();
        EXPECT_EQ(http::maxConnectionsPerHost(), after) << "limit " << limit;
    }
    // The limit is shared by the whole process, so the earlier value is put back for whatever runs
    // next. The loop uses EXPECT, not ASSERT, so a failed case still reaches this line.
    http::setMaxConnectionsPerHost(before);
}

// Reads allowThread alone. UsePSTA and UseASYNC live on the same shared object and are set to true
// by KelmLaunch and _Launch, so their values depend on what ran earlier in the process.
TEST(ThreadModel, IsOneInstanceWithEverySwitchOff) {
    auto& model = _ThreadModel_::instance();
    EXPECT_EQ(&model, &_ThreadModel_::instance());
    EXPECT_FALSE(model.allowThread);
}

// Records which overridable handlers ran.
class RecordingGame : public CloudGame {
  public:
    using CloudGame::CloudGame;
    // One entry per call, in call order: the handler's name and its arguments, plus a mark from
    // self() when the wrong game was passed.
    std::vector<std::string> calls;
    // The answer both filter overrides give; a test sets it to false to see that the exchange
    // methods hand it back to their caller.
    bool filterResult = true;

  protected:
    void OnCompletion(std::int32_t code, CloudGame& g) override {
        calls.push_back("OnCompletion " + std::to_string(code) + self(g));
    }
    void OnStateChanged(std::int32_t state, std::int32_t ext, CloudGame& g) override {
        calls.push_back("OnStateChanged " + std::to_string(state) + "/" + std::to_string(ext) +
                        self(g));
    }
    void OnMessageIn(const std::string& msg, std::int32_t delay, CloudGame& g) override {
        calls.push_back("OnMessageIn " + msg + "/" + std::to_string(delay) + self(g));
    }
    void OnPrivateMessageIn(const std::string& msg, std::int32_t delay, CloudGame& g) override {
        calls.push_back("OnPrivateMessageIn " + msg + "/" + std::to_string(delay) + self(g));
    }
    bool suOnMessageIn(const std::string& msg, std::int32_t, CloudGame& g) override {
        calls.push_back("suOnMessageIn " + msg + self(g));
        return filterResult;
    }
    bool suOnPrivateMessageIn(const std::string& msg, std::int32_t, CloudGame& g) override {
        calls.push_back("suOnPrivateMessageIn " + msg + self(g));
        return filterResult;
    }

  private:
    // Adds nothing when the handler received this very object. Any other game leaves " (other)" in
    // the entry, so the list comparison fails without a separate check in each handler.
    std::string self(CloudGame& g) const { return &g == this ? "" : " (other)"; }
};

// With nothing attached, each report falls back to its virtual method. No client is set either, so
// the completion reports the initial code -1.
TEST(CloudGameDispatchRule, WithoutHandlersTheOverridableHandlersRun) {
    platform::engine::HeadlessRunner runner;
    auto game = std::make_shared<RecordingGame>();
    game->filterResult = false;
    game->_OnStateChanged(300, 0);
    game->_OnVantComplition();
    game->raiseMessageIn("scene", 7);
    game->raisePrivateMessageIn("private", 8);
    EXPECT_FALSE(game->suOnMessageInExchange("a", 1, *game));
    EXPECT_FALSE(game->suOnPrivateMessageInExchange("b", 2, *game));
    EXPECT_EQ(game->calls,
              (std::vector<std::string>{"OnStateChanged 300/0", "OnCompletion -1",
                                        "OnMessageIn scene/7", "OnPrivateMessageIn private/8",
                                        "suOnMessageIn a", "suOnPrivateMessageIn b"}));
}

TEST(CloudGameDispatchRule, AttachedHandlersRunInOrderInsteadOfTheOverridableOnes) {
    platform::engine::HeadlessRunner runner;
    auto game = std::make_shared<RecordingGame>();
    std::vector<std::string> seen;
    // Same check as RecordingGame::self: a handler given a different game leaves a visible mark in
    // the list.
    auto tag = [&](std::string name, CloudGame& g) {
        seen.push_back(name + (&g == game.get() ? "" : " (other)"));
    };
    // Holds the subscriptions until the end of the test, so that all handlers are still attached
    // when the reports are raised.
    std::vector<platform::Subscription> keep;
    for (const char* suffix : {"1", "2"}) {
        // Each handler copies this string (the s in its capture list), because the loop's own
        // string is gone by the time the reports are raised. The other captures are references to
        // locals of the test, which live long enough.
        const std::string s = suffix;
        keep.push_back(game->onCompletion.attach([&, s](std::int32_t code, CloudGame& g) {
            tag("completion" + s + " " + std::to_string(code), g);
        }));
        keep.push_back(
            game->onStateChanged.attach([&, s](std::int32_t st, std::int32_t, CloudGame& g) {
                tag("state" + s + " " + std::to_string(st), g);
            }));
        keep.push_back(
            game->onMessageIn.attach([&, s](const std::string& m, std::int32_t, CloudGame& g) {
                tag("message" + s + " " + m, g);
            }));
        keep.push_back(game->onPrivateMessageIn.attach(
            [&, s](const std::string& m, std::int32_t, CloudGame& g) {
                tag("private" + s + " " + m, g);
            }));
    }
    // Bool lists: the last handler's result counts.
    keep.push_back(game->suonMessageIn.attach(
        [](const std::string&, std::int32_t, CloudGame&) { return true; }));
    keep.push_back(game->suonMessageIn.attach(
        [](const std::string&, std::int32_t, CloudGame&) { return false; }));
    keep.push_back(game->suonPrivateMessageIn.attach(
        [](const std::string&, std::int32_t, CloudGame&) { return false; }));
    keep.push_back(game->suonPrivateMessageIn.attach(
        [](const std::string&, std::int32_t, CloudGame&) { return true; }));

    game->_OnVantComplition();
    game->_OnStateChanged(410, 0);
    game->raiseMessageIn("m", 0);
    game->raisePrivateMessageIn("p", 0);
    // The two filter lists hold opposite orders. True then false gives false, which rules out "any
    // handler accepts"; false then true gives true, which rules out "all handlers must accept".
    // Only the last answer fits both.
    EXPECT_FALSE(game->suOnMessageInExchange("x", 0, *game));
    EXPECT_TRUE(game->suOnPrivateMessageInExchange("y", 0, *game));

    // The streamed front() is evaluated only when the expectation fails, which is when the list
    // has an entry, so it is not called on an empty vector.
    EXPECT_TRUE(game->calls.empty()) << game->calls.front();
    EXPECT_EQ(seen, (std::vector<std::string>{"completion1 -1", "completion2 -1", "state1 410",
                                              "state2 410", "message1 m", "message2 m",
                                              "private1 p", "private2 p"}));
}

// The text fields all differ from one another, so a value copied into the wrong field shows up in
// the comparison. Only code 201 carries a non-zero poidErr.
SessionValues loggedInSession(std::int32_t code) {
    SessionValues s;
    s.srv = "3";
    s.ssn = "session";
    s.ak1 = "aaaaaaaa";
    s.ak2 = "bbbbbbbb";
    s.ak3 = "cccccccc";
    s.ak4 = "0000000f";
    s.ak3f = "0123456789abcdef";
    s.ak4f = "fedcba9876543210";
    s.ak4oct = "17";
    s.poid = 4242;
    s.poidErr = code == 201 ? -7 : 0;
    s.completionCode = code;
    return s;
}

// A completion with code 0 copies the client's session into the connection, calls the handler
// once, and registers the private channel under the session's poid, here 4242.
TEST(CloudGameCompletion, CopiesTheSessionValuesAndRegistersThePrivateChannelOnSuccess) {
    platform::engine::HeadlessRunner runner;
    auto game = std::make_shared<RecordingGame>();
    auto client = std::make_shared<FakeMessagingClient>();
    client->setSession(loggedInSession(0));
    game->setVant(client);

    game->OnVantComplition(std::any{});

    EXPECT_EQ(game->vantSrv(), "3");
    EXPECT_EQ(game->vantSsn(), "session");
    // Joining the four keys checks their order too: two swapped keys would change the string.
    EXPECT_EQ(game->vantAk1() + game->vantAk2() + game->vantAk3() + game->vantAk4(),
              "aaaaaaaabbbbbbbbcccccccc0000000f");
    EXPECT_EQ(game->vantAk3f(), "0123456789abcdef");
    EXPECT_EQ(game->vantAk4f(), "fedcba9876543210");
    EXPECT_EQ(game->vantAk4oct(), "17");
    EXPECT_EQ(game->poid(), 4242u);
    EXPECT_EQ(game->completionCode(), 0);
    EXPECT_EQ(game->calls, std::vector<std::string>{"OnCompletion 0"});

    const auto registered = client->registered();
    ASSERT_EQ(registered.size(), 1u);
    EXPECT_EQ(registered[0].sid, 4242u);
    EXPECT_TRUE(registered[0].privateChannel);
    // The pointer form of any_cast yields null unless the stored type is exactly
    // weak_ptr<CloudGame>; a shared_ptr would not match. The owner is held weakly, so the
    // registration does not keep the connection alive.
    const auto* owner = std::any_cast<std::weak_ptr<CloudGame>>(&registered[0].owner);
    ASSERT_NE(owner, nullptr);
    EXPECT_EQ(owner->lock().get(), game.get());
}

// A failed login still copies its code and poidErr and still reaches the handler; only the channel
// registration is left out.
TEST(CloudGameCompletion, AFailedLoginDoesNotRegisterTheChannel) {
    platform::engine::HeadlessRunner runner;
    auto game = std::make_shared<RecordingGame>();
    auto client = std::make_shared<FakeMessagingClient>();
    client->setSession(loggedInSession(CompletionCode::ChannelLookupFailed));
    game->setVant(client);

    game->_OnVantComplition();

    EXPECT_EQ(game->completionCode(), 201);
    EXPECT_EQ(game->poidErr(), -7);
    EXPECT_TRUE(client->registered().empty());
    EXPECT_EQ(game->calls, std::vector<std::string>{"OnCompletion 201"});
}

// The report is raised twice to show that a throwing handler stays attached and runs again. Both
// codes are -1 because no client was set.
TEST(CloudGameCompletion, AThrowingHandlerEndsOnlyItsOwnReport) {
    platform::log::ScopedCapture capture;
    platform::engine::HeadlessRunner runner;
    auto game = std::make_shared<CloudGame>();
    std::vector<std::int32_t> codes;
    auto first = game->onCompletion.attach([&](std::int32_t code, CloudGame&) {
        codes.push_back(code);
        throw std::runtime_error("handler failed");
    });
    EXPECT_NO_THROW(game->_OnVantComplition());
    EXPECT_NO_THROW(game->_OnVantComplition());
    EXPECT_EQ(codes, (std::vector<std::int32_t>{-1, -1}));
    // Said, by its type: its text is the game's.
    EXPECT_TRUE(capture->contains("login's completion threw std::runtime_error",
                                  platform::log::Level::warning));
    EXPECT_FALSE(capture->contains("handler failed"));
}

// A scene's side of the subscription feedback.
class FakeScene final : public SceneSubscription {
  public:
    void setSubscriptionCompletionCode(std::int32_t code) override { completionCode = code; }
    // Records the code as it stands at the moment of the call. A notification sent before the code
    // was set would record -1, so the list also proves the order of the two calls.
    void NotifyOnCompletion() override { notifiedWith.push_back(completionCode); }
    std::int32_t completionCode = -1;
    std::vector<std::int32_t> notifiedWith;
};

// Success is code 0 with "OK", failure is code 1 with "Fail"; the node is the one whose
// subscription was answered.
CloudEventArgs feedback(bool ok, std::shared_ptr<_ChannelNode_> node) {
    return CloudEventArgs{ok ? 0 : 1, 0, ok ? "OK" : "Fail", std::move(node)};
}

// For the connection's own channel, success reports state 600 and then the completion, while
// failure reports only completion 104 and registers nothing. The session holds code 0 in both
// rounds, so the 104 stems from the feedback and not from the login.
TEST(CloudGameSubscriptionFeedback, OwnChannel) {
    platform::engine::HeadlessRunner runner;
    for (bool ok : {true, false}) {
        auto game = std::make_shared<RecordingGame>();
        auto client = std::make_shared<FakeMessagingClient>();
        client->setSession(loggedInSession(0));
        game->setVant(client);
        // The explicit conversion matters: std::any keeps the exact type, and a
        // weak_ptr<RecordingGame> would not be found by a cast to weak_ptr<CloudGame>.
        auto node = std::make_shared<_ChannelNode_>(4242, std::weak_ptr<CloudGame>(game), true);

        game->OnSubscribeFeedback(std::any{}, feedback(ok, node));

        if (ok) {
            EXPECT_EQ(game->calls,
                      (std::vector<std::string>{"OnStateChanged 600/0", "OnCompletion 0"}));
        } else {
            EXPECT_EQ(game->calls, std::vector<std::string>{"OnCompletion 104"});
            EXPECT_TRUE(client->registered().empty());
        }
        // The node leaves the wait list exactly once, whether the subscription succeeded or
        // failed.
        ASSERT_EQ(client->removed().size(), 1u);
        EXPECT_EQ(client->removed()[0], node);
    }
}

// A scene's channel answers to the scene alone: it is told 0 on success and 99999 on failure, and
// the game's own handlers stay silent.
TEST(CloudGameSubscriptionFeedback, SceneChannel) {
    platform::engine::HeadlessRunner runner;
    for (bool ok : {true, false}) {
        auto game = std::make_shared<RecordingGame>();
        auto client = std::make_shared<FakeMessagingClient>();
        game->setVant(client);
        auto scene = std::make_shared<FakeScene>();
        auto node =
            std::make_shared<_ChannelNode_>(77, std::weak_ptr<SceneSubscription>(scene), false);

        game->OnSubscribeFeedback(std::any{}, feedback(ok, node));

        EXPECT_EQ(scene->notifiedWith, std::vector<std::int32_t>{ok ? 0 : 99999});
        EXPECT_TRUE(game->calls.empty());
        EXPECT_EQ(client->removed().size(), 1u);
    }
}

// Three ways to have no usable owner: an empty any, a value of a foreign type and a weak pointer
// to nothing. None raises a handler, yet each node is removed, hence three removals.
TEST(CloudGameSubscriptionFeedback, NodeWithoutOwnerIsOnlyRemovedFromTheWaitList) {
    platform::engine::HeadlessRunner runner;
    auto game = std::make_shared<RecordingGame>();
    auto client = std::make_shared<FakeMessagingClient>();
    game->setVant(client);
    for (std::any owner :
         {std::any{}, std::any{std::string("other")}, std::any{std::weak_ptr<CloudGame>()}}) {
        auto node = std::make_shared<_ChannelNode_>(5, owner, false);
        game->OnSubscribeFeedback(std::any{}, feedback(true, node));
    }
    EXPECT_TRUE(game->calls.empty());
    EXPECT_EQ(client->removed().size(), 3u);
}

// The handler sits on the state report, which a successful feedback for the connection's own
// channel raises. Its exception must neither reach the caller nor cost the removal from the wait
// list.
TEST(CloudGameSubscriptionFeedback, AThrowingHandlerStillLeavesTheNodeRemoved) {
    platform::engine::HeadlessRunner runner;
    auto game = std::make_shared<CloudGame>();
    auto client = std::make_shared<FakeMessagingClient>();
    game->setVant(client);
    auto failing = game->onStateChanged.attach(
        [](std::int32_t, std::int32_t, CloudGame&) { throw std::runtime_error("state handler"); });
    auto node = std::make_shared<_ChannelNode_>(1, std::weak_ptr<CloudGame>(game), true);
    EXPECT_NO_THROW(game->OnSubscribeFeedback(std::any{}, feedback(true, node)));
    EXPECT_EQ(client->removed().size(), 1u);
}

// The second call must not reach the client again, so each counter stays at 1. Session values
// remain readable and handlers remain attached after disposal.
TEST(CloudGameDispose, SecondDisposeDoesNothingAndValuesStay) {
    platform::engine::HeadlessRunner runner;
    auto game = std::make_shared<CloudGame>("u", "p", "g", kCert);
    auto client = std::make_shared<FakeMessagingClient>();
    client->setSession(loggedInSession(0));
    game->setVant(client);
    game->_OnVantComplition();
    auto handler = game->onCompletion.attach([](std::int32_t, CloudGame&) {});

    game->Dispose();
    game->Dispose();

    EXPECT_TRUE(game->Disposed());
    EXPECT_EQ(client->stops, 1);
    EXPECT_EQ(client->closes, 1);
    EXPECT_EQ(client->senderSignals, 1);
    EXPECT_EQ(game->poid(), 4242u);
    EXPECT_EQ(game->vantSsn(), "session");
    EXPECT_FALSE(game->onCompletion.empty());
}

// Eight threads race to dispose, and only one may act on the client. They capture the shared
// pointer by reference, so the joins must come before it goes out of scope, and before the
// counters are read.
TEST(CloudGameDispose, ConcurrentDisposesActOnce) {
    platform::engine::HeadlessRunner runner;
    auto game = std::make_shared<CloudGame>();
    auto client = std::make_shared<FakeMessagingClient>();
    game->setVant(client);
    std::vector<std::thread> threads;
    for (int i = 0; i < 8; ++i) {
        threads.emplace_back([&] { game->Dispose(); });
    }
    for (auto& t : threads) {
        t.join();
    }
    EXPECT_EQ(client->stops, 1);
    EXPECT_EQ(client->closes, 1);
}

// Nothing but the local pointer may own the game, or the block would end without closing the
// client. Disposal here runs as part of destruction, when shared_from_this no longer yields a
// pointer, so it must work without one.
TEST(CloudGameDispose, ReleasingTheLastReferenceDisposes) {
    platform::engine::HeadlessRunner runner;
    auto client = std::make_shared<FakeMessagingClient>();
    {
        auto game = std::make_shared<CloudGame>();
        game->setVant(client);
    }
    EXPECT_EQ(client->closes, 1);
}

}  // namespace
}  // namespace cloud
