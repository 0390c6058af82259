// cloud::start and cloud::Sdk: what start sets up, the quit order of shutdown, and the
// loud failures of a second start, a start without its engine and a use after
// shutdown; the launch that cannot proceed.

#include "sdk/entry_point.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "platform/engine/headless_runner.h"
#include "platform/log/log.h"
#include "platform/net/testing/http_stub_server.h"
#include "platform/net/tls/trust.h"
#include "platform/prefs/preferences.h"
#include "platform/testing/temp_directory.h"
#include "platform/thread/testing/threads_named.h"
#include "sdk/core/cloud_codes.h"
#include "sdk/core/cloud_game.h"
#include "sdk/core/database_thread_pool.h"
#include "sdk/core/invalid_operation.h"
#include "sdk/testing/engine_pump.h"
#include "sdk/testing/fake_messaging_client.h"
#include "sdk/testing/scripted_peer.h"
#include "sdk/testing/test_sdk.h"
#include "sdk/webapi/account_calls.h"
#include "sdk/webapi/qel_uwp.h"
#include "sdk/webapi/uwww.h"
#include "sdk/webapi/webapi.h"

namespace cloud {
namespace {

using platform::log::Level;
using platform::testing::threadsNamed;
using testing::FakeMessagingClient;
using testing::TestSdk;

// The session token the scripted login reply carries: 32 hexadecimal digits.
constexpr const char* kToken = "0123abcd4567ef01deadbeef00000008";

// Every call builds an equal connection that has not been launched, so the tests differ only in
// the state around the launch.
std::shared_ptr<CloudGame> newGame() {
    return std::make_shared<CloudGame>("player1", "pw-1", "83e6439b-98a2-496e-b699-f08124fb219e",
                                       std::vector<std::uint8_t>(128, 7));
}

// Every completion a connection reported, in order.
std::shared_ptr<std::vector<std::int32_t>> recordCompletions(CloudGame& game) {
    // The handler owns a share of this vector, so a completion can still be recorded whichever of
    // the test and the connection lets go first.
    auto codes = std::make_shared<std::vector<std::int32_t>>();
    // Attached for longer than this function runs: the codes arrive after it has returned, some of
    // them only while the runner steps.
    game.onCompletion.attach([codes](std::int32_t code, CloudGame&) { codes->push_back(code); })
        .release();
    return codes;
}

// Sums the threads under all four names, so 0 means that none of them is left.
int messagingThreads() {
    int count = 0;
    for (const char* name : {"vant-startup", "vant-dispatch", "vant-sender", "vant-reaper"}) {
        count += threadsNamed(name);
    }
    return count;
}

// A messaging client that only records what the connection asks of it.
std::function<void(SdkSetup&)> withFakeClient(std::shared_ptr<FakeMessagingClient> client,
                                              int* made = nullptr) {
    // The factory hands the same client to every connection, so its counters add up over all of
    // them. `made` counts the factory calls; it is a plain pointer and must outlive the last
    // launch that uses this setup.
    return [client, made](SdkSetup& setup) {
        setup.messagingClient = [client, made](const std::shared_ptr<CloudGame>&) {
            if (made != nullptr) {
                ++*made;
            }
            return client;
        };
    };
}

TEST(EntryPoint, ShutdownDisposesJoinsStopsTheHttpThreadSavesThePreferencesInThatOrder) {
    // Runner and peer are declared before the SDK and so destroyed after it: the SDK refers to the
    // engine, and its connections use the peer's socket factory.
    platform::engine::HeadlessRunner runner;
    testing::ScriptedPeer peer;
    auto services = std::make_shared<testing::ScriptedServices>();
    TestSdk sdk(runner.engine(), [&](SdkSetup& setup) {
        setup.loginServices = services;
        setup.socketFactory = peer.factory();
    });
    // A thread names itself once it runs.
    EXPECT_TRUE(testing::pumpUntil(runner, [] { return threadsNamed("http-io") == 1; }));

    // A connection left online: its dispatch and sender threads end only once it is
    // disposed, so a join that succeeds shows the disposal came first.
    auto game = newGame();
    // Attached before the launch, so the comparison with exactly one code below also covers
    // anything reported early.
    const auto completions = recordCompletions(*game);
    game->KelmLaunch();
    testing::ScriptedSocket* socket = peer.socket();
    ASSERT_NE(socket, nullptr);
    // The login goes step by step, each wait holding back the next input: the socket opens and the
    // client appears, the first line draws one message out of the connection, and only then does
    // the welcome arrive that completes the login.
    socket->acceptOpen();
    ASSERT_TRUE(testing::pumpUntil(runner, [&] { return game->vant() != nullptr; }));
    socket->deliver("c0ffee/ignored");
    ASSERT_TRUE(socket->waitForSent(1));
    socket->deliver("+1/ssn-7/1/4242/" + std::string(kToken) + " welcome");
    ASSERT_TRUE(testing::pumpUntil(runner, [&] { return !completions->empty(); }));
    ASSERT_EQ(*completions, std::vector<std::int32_t>{CompletionCode::LoggedIn});
    // Makes the count of 0 after the shutdown mean something: at least one messaging thread has to
    // exist here for its end to be seen there.
    ASSERT_GE(messagingThreads(), 1);
    // Not saved by the test itself; the value is looked up again in the file after the shutdown.
    sdk.preferences().setString("timeExit", "kept at quit");

    EXPECT_TRUE(sdk.shutdown());

    EXPECT_TRUE(game->Disposed());
    EXPECT_EQ(platform::testing::countSettled(messagingThreads, 0), 0);
    EXPECT_EQ(platform::testing::threadsNamedSettled("http-io", 0), 0);
    // A second Preferences object on the same file, so the value has to come from what was written
    // and not from the memory of the first object.
    platform::Preferences reread(sdk.preferences().file());
    EXPECT_EQ(reread.getString("timeExit"), "kept at quit");
    EXPECT_FALSE(sdk.sdk().running());
    EXPECT_TRUE(sdk.shutdown()) << "a second shutdown does nothing";
}

TEST(EntryPoint, ShutdownLetsAServiceCallUnderWayFinishWithinItsLimit) {
    platform::engine::HeadlessRunner runner;
    // The limit of 5 s is far above the 300 ms the work item takes, so a shutdown that waits at
    // all sees it finish.
    TestSdk sdk(runner.engine(),
                [](SdkSetup& setup) { setup.serviceCallLimit = std::chrono::seconds(5); });
    // A save on its way to the server when the game quits.
    std::atomic<bool> arrived{false};
    // Set by the worker as its first act. Without waiting for it, the shutdown could begin while
    // the item was still queued, which is another case than a call under way.
    std::atomic<bool> started{false};
    _DatabaseThreadPool_::instance().QueueUserWorkItem([&](std::any) {
        started = true;
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        arrived = true;
    });
    while (!started) {
        std::this_thread::yield();
    }

    sdk.shutdown();

    // Read directly after the shutdown with no further wait, so it is true only if the shutdown
    // itself waited for the item.
    EXPECT_TRUE(arrived) << "shutdown went on while the call was still under way";
}

TEST(EntryPoint, ShutdownCutsOffAServiceCallThatOutlivesItsLimit) {
    platform::engine::HeadlessRunner runner;
    // The limit is 50 ms and the item runs until `release` is set, which happens only after the
    // shutdown has returned; the limit alone can end the wait.
    TestSdk sdk(runner.engine(),
                [](SdkSetup& setup) { setup.serviceCallLimit = std::chrono::milliseconds(50); });
    std::atomic<bool> release{false};
    std::atomic<bool> started{false};
    _DatabaseThreadPool_::instance().QueueUserWorkItem([&](std::any) {
        started = true;
        while (!release) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    });
    while (!started) {
        std::this_thread::yield();
    }
    const auto before = std::chrono::steady_clock::now();

    sdk.shutdown();

    // 2 s leaves a slow machine ample room above the 50 ms limit, yet still tells a bounded wait
    // from an endless one.
    EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::seconds(2))
        << "a call that never ends must not hold the quit";
    // The item refers to locals of this test, so it has to be let go and waited for before they go
    // out of scope.
    release = true;
    EXPECT_TRUE(_DatabaseThreadPool_::instance().waitUntilIdle(std::chrono::steady_clock::now() +
                                                               std::chrono::seconds(5)));
}

TEST(EntryPoint, StartAppliesTheSetupAndShutdownUndoesIt) {
    platform::engine::HeadlessRunner runner;
    platform::testing::TempDirectory dir;
    // Shared with the setup, so the test can still read it once the SDK is gone.
    auto sink = std::make_shared<platform::log::CaptureSink>();
    {
        // Lives in its own block: leaving it destroys the TestSdk, and the checks after the block
        // look at what that shutdown left behind.
        TestSdk sdk(runner.engine(), [&](SdkSetup& setup) {
            setup.webApiHost = "127.0.0.1:8443";
            setup.https = false;
            setup.extraCaFile = dir / "ca.crt";
            setup.webApiMode = WebApiMode::pump;
            setup.logSink = sink;
        });
        EXPECT_EQ(_UWWW_::instance().schemeAndDomain(), "http://127.0.0.1:8443");
        EXPECT_EQ(platform::net::tls::extraCaFile(), dir / "ca.crt");
        EXPECT_NE(_UWWW_::instance().uwpHandle(), nullptr);
        EXPECT_NE(runner.engine().findObject(_QelUWP_::kObjectName), nullptr);
        EXPECT_TRUE(sink->contains("SDK started", Level::info));
        EXPECT_EQ(&sdk.sdk().engine(), &runner.engine());
    }
    EXPECT_TRUE(sink->contains("SDK shut down", Level::info));
    // Emptied first, so that the search below can only find a line logged from here on.
    sink->clear();
    platform::log::info("after the SDK");
    EXPECT_FALSE(sink->contains("after the SDK")) << "the sink stays attached";
    // The scheme is https again although the setup had turned it off, and no host follows it, so
    // both settings went back.
    EXPECT_EQ(_UWWW_::instance().schemeAndDomain(), "https://");
    EXPECT_EQ(_UWWW_::instance().uwpHandle(), nullptr);
    EXPECT_EQ(platform::net::tls::extraCaFile(), std::nullopt);
}

TEST(EntryPoint, ASecondStartAStartWithoutItsEngineAndAUseAfterShutdownFailLoudly) {
    platform::log::ScopedCapture capture;
    platform::engine::HeadlessRunner runner;
    auto client = std::make_shared<FakeMessagingClient>();
    auto sdk = std::make_unique<TestSdk>(runner.engine(), withFakeClient(client));

    // `message` is looked for twice, in the exception's text and in an error line of the log,
    // since a refused start has to leave both.
    struct Case {
        const char* name;
        std::function<void(SdkSetup&)> setup;
        bool otherThread;
        const char* message;
    };
    // An SDK is running in all three cases, yet the last two expect their own message and not
    // "already running". So a missing engine and a wrong thread have to be detected before the
    // check for a running SDK.
    const Case cases[] = {
        {"second start", [&](SdkSetup& s) { s.engine = &runner.engine(); }, false,
         "already running"},
        {"no engine", [](SdkSetup& s) { s.engine = nullptr; }, false,
         "SdkSetup::engine is required"},
        {"off its game thread", [&](SdkSetup& s) { s.engine = &runner.engine(); }, true,
         "not called on the game thread"},
    };
    for (const Case& c : cases) {
        SdkSetup setup = defaultSdkSetup();
        c.setup(setup);
        std::string thrown;
        // The exception is caught inside the lambda because one that left a std::thread's function
        // would end the process.
        auto attempt = [&] {
            try {
                start(setup);
            } catch (const InvalidOperationError& e) {
                thrown = e.what();
            }
        };
        if (c.otherThread) {
            // Joined at once, so `thrown` is completely written before this thread reads it.
            std::thread(attempt).join();
        } else {
            attempt();
        }
        EXPECT_NE(thrown.find(c.message), std::string::npos) << c.name << ": " << thrown;
        EXPECT_TRUE(capture->contains(c.message, Level::error)) << c.name;
    }
    EXPECT_TRUE(sdk->sdk().running()) << "a refused start leaves the running SDK alone";

    Sdk& owner = sdk->sdk();
    // Shuts down through the Sdk itself while its TestSdk wrapper stays alive, so the accessors
    // can be called on an SDK that has ended.
    ASSERT_TRUE(owner.shutdown());
    EXPECT_THROW(owner.engine(), InvalidOperationError);
    EXPECT_THROW(owner.setup(), InvalidOperationError);
    EXPECT_TRUE(capture->contains("cloud::Sdk::engine: the SDK was shut down", Level::error));
    // Leaves a moved-from Sdk inside the wrapper, which reset() then destroys; `owner` refers into
    // that wrapper and must not be used afterwards.
    Sdk moved = std::move(owner);
    EXPECT_FALSE(moved.running());
    sdk.reset();

    // After a shutdown a new SDK may start.
    TestSdk again(runner.engine(), withFakeClient(client));
    EXPECT_TRUE(again.sdk().running());
}

// The launch that cannot proceed is refused before anything changes and reported at
// once as completion 9; the same connection launches once the SDK runs for its engine.
TEST(EntryPoint, ALaunchThatCannotProceedReportsNineAndChangesNothing) {
    platform::log::ScopedCapture capture;
    auto client = std::make_shared<FakeMessagingClient>();
    int made = 0;

    // Launched before any runner is constructed, so this thread has no engine yet.
    auto withoutEngine = newGame();
    const auto withoutEngineCodes = recordCompletions(*withoutEngine);
    withoutEngine->KelmLaunch();

    // From here on the thread has an engine, but no SDK has been started for it.
    platform::engine::HeadlessRunner runner;
    auto beforeStart = newGame();
    const auto beforeStartCodes = recordCompletions(*beforeStart);
    beforeStart->KelmLaunch();

    std::shared_ptr<CloudGame> onOtherEngine;
    std::shared_ptr<std::vector<std::int32_t>> onOtherEngineCodes;
    {
        TestSdk sdk(runner.engine(), withFakeClient(client, &made));
        // A second engine on the same thread, inside the lifetime of the SDK: the launch finds
        // this engine current and not the one the SDK belongs to. It is destroyed before the SDK,
        // at the end of the block.
        platform::engine::HeadlessRunner nested;
        onOtherEngine = newGame();
        onOtherEngineCodes = recordCompletions(*onOtherEngine);
        onOtherEngine->KelmLaunch();
    }
    auto afterShutdown = newGame();
    const auto afterShutdownCodes = recordCompletions(*afterShutdown);
    afterShutdown->KelmLaunch();

    struct Case {
        const char* name;
        CloudGame* game;
        const std::vector<std::int32_t>* codes;
        const char* reason;
    };
    const Case cases[] = {
        {"no engine on this thread", withoutEngine.get(), withoutEngineCodes.get(),
         "no engine runs on this thread"},
        {"before start", beforeStart.get(), beforeStartCodes.get(), "the SDK is not started"},
        {"on another engine", onOtherEngine.get(), onOtherEngineCodes.get(),
         "not the game thread of the engine the SDK was started for"},
        {"after shutdown", afterShutdown.get(), afterShutdownCodes.get(), "the SDK is not started"},
    };
    for (const Case& c : cases) {
        // Exactly one code, and the runner was never stepped in between, so the refusal was
        // reported during KelmLaunch itself and not queued for a later step.
        EXPECT_EQ(*c.codes, std::vector<std::int32_t>{CompletionCode::SocketStartFailed}) << c.name;
        EXPECT_EQ(c.game->completionCode(), CompletionCode::SocketStartFailed) << c.name;
        EXPECT_FALSE(c.game->HasLaunched()) << c.name;
        EXPECT_FALSE(c.game->UsePseudoSTA()) << c.name;
        EXPECT_EQ(c.game->iVantTimeout(), 15000) << c.name;
        EXPECT_EQ(c.game->vant(), nullptr) << c.name;
        EXPECT_TRUE(capture->contains(c.reason, Level::error)) << c.name;
    }
    // The third case did have a running SDK with this factory, so 0 shows that its launch was
    // refused before a client was asked for.
    EXPECT_EQ(made, 0);

    // Nothing changed, so each can launch now.
    TestSdk sdk(runner.engine(), withFakeClient(client, &made));
    // The nested engine is gone and the SDK now runs for the engine of this thread. The four
    // launches ask the factory once each and all reach the one shared client, hence 4 in both
    // counts below.
    for (const Case& c : cases) {
        c.game->KelmLaunch();
        EXPECT_TRUE(c.game->HasLaunched()) << c.name;
    }
    EXPECT_EQ(made, 4);
    EXPECT_EQ(client->launches, 4);
}

TEST(EntryPoint, AWebGameLaunchSwitchesTheWebApiToPumpModeOnce) {
    platform::engine::HeadlessRunner runner;
    int made = 0;
    TestSdk sdk(runner.engine(), withFakeClient(std::make_shared<FakeMessagingClient>(), &made));
    // The control case: a launch without the web flag must leave the handle empty, so the flag is
    // what causes the switch below.
    auto ordinary = newGame();
    ordinary->KelmLaunch();
    EXPECT_EQ(_UWWW_::instance().uwpHandle(), nullptr);

    auto web = newGame();
    // Set before the launch, which is where the switch to pump mode happens.
    detail::writableState(*web).IsWebGame = true;
    web->KelmLaunch();
    // Holding the handle keeps the first pump alive, so a replacement could not reuse its address
    // and pass the comparison below.
    const std::shared_ptr<_uwpHandle_> pump = _UWWW_::instance().uwpHandle();
    ASSERT_NE(pump, nullptr);
    auto second = newGame();
    detail::writableState(*second).IsWebGame = true;
    second->KelmLaunch();
    EXPECT_EQ(_UWWW_::instance().uwpHandle(), pump);
    // The equal handle alone would not reveal a second component added to the engine, so the
    // components are counted too.
    EXPECT_EQ(runner.engine().findComponents<_QelUWP_>(true).size(), 1u);
    EXPECT_EQ(made, 3);
}

// A web API server on loopback over plain HTTP: its locator names itself as the web
// API, and it counts the registrations it was sent.
class WebApiServer {
  public:
    // Without a server identity the stub speaks plain HTTP. The handler captures `this` and reads
    // stub_ only when a request arrives, after construction; the object must not be copied or
    // moved.
    WebApiServer()
        : stub_(std::nullopt, [this](const platform::net::testing::StubRequest& request) {
              platform::net::testing::StubReply reply;
              if (request.target.find("001-getvant3") != std::string::npos) {
                  // The locator reply points back at this same server, so calls made after a
                  // locate stay with the host that answered it.
                  reply.body = "<vant><connect srv=\"1\" hostname=\"127.0.0.1:1\" apihostname=\"" +
                               stub_.url("") + "\"/></vant>";
              } else if (request.target.find("004-playerregister") != std::string::npos) {
                  ++registrations;
                  reply.body = R"(<vant><player response="OK"/></vant>)";
              } else {
                  reply.status = 404;
              }
              return reply;
          }) {}

    std::string host() const { return "127.0.0.1:" + std::to_string(stub_.port()); }

    // Atomic because the stub's handler increments it while the test's thread may read it.
    std::atomic<int> registrations{0};

  private:
    // Declared last and so destroyed first: the server stops before the counter its handler uses
    // goes away.
    platform::net::testing::HttpStubServer stub_;
};

// Stands for a messaging client that has not been located yet.
class Unlocated final : public FindVantTarget {
  public:
    // Stays false even after a locate, because setLocatedServer drops what it is given.
    bool vantFound() const override { return false; }
    void setLocatedServer(std::int32_t, std::string) override {}
};

TEST(EntryPoint, ARestartWithAnotherHostSendsItsCallsToThatHost) {
    platform::engine::HeadlessRunner runner;
    WebApiServer first, second;
    // Each pass has its own SDK, destroyed at the end of the pass, so the second start follows a
    // complete shutdown in the same process.
    for (WebApiServer* server : {&first, &second}) {
        TestSdk sdk(runner.engine(), [&](SdkSetup& setup) {
            // The host is the only setting that differs between the passes. The registration makes
            // its URL from it and keeps that in the endpoint table; the locate then puts the
            // server's own answer there.
            setup.webApiHost = server->host();
            setup.https = false;
        });
        // A registration before any login, then the locate that a login makes.
        EXPECT_EQ(webapi::blisteracde("83e6439b-98a2-496e-b699-f08124fb219e", "code", "newplayer",
                                      "pw-1", ""),
                  0)
            << server->host();
        Unlocated client;
        EXPECT_EQ(_webapi_::FindVant(client), 0) << server->host();
    }
    // One registration each. Had the table outlived the first SDK, the second pass would have used
    // its old URL and the counts would be 2 and 0.
    EXPECT_EQ(first.registrations, 1);
    EXPECT_EQ(second.registrations, 1) << "the second SDK's call went to the first host";
}

}  // namespace
}  // namespace cloud
