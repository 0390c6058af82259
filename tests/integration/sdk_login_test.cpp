// The messaging client against a real cloudd on a loopback port with a temporary
// data directory, over real TLS (the CA cloudd made is trusted through the setting):
// a full login, a refused password, two players exchanging private messages, a
// close-time message delivered when its sender disposes, and the lost connection
// when cloudd is killed.

#include <gtest/gtest.h>
#include <signal.h>

#include <fstream>

#include "backend/tests/built_files.h"
#include "backend/tests/cloudd_process.h"
#include "backend/tests/seed_game.h"
#include "platform/engine/headless_runner.h"
#include "platform/log/log.h"
#include "platform/net/http/blocking_request.h"
#include "platform/testing/temp_directory.h"
#include "platform/thread/testing/threads_named.h"
#include "sdk/core/cloud_codes.h"
#include "sdk/core/cloud_game.h"
#include "sdk/core/tovrin_codec.h"
#include "sdk/messaging/connection_sends.h"
#include "sdk/messaging/vant.h"
#include "sdk/testing/engine_pump.h"
#include "sdk/testing/test_sdk.h"
#include "tests/integration/sdk_for_cloud.h"

namespace cloud {
namespace {

// One connection with a record of what it reported. The handlers attached in launch keep a plain
// pointer to this object, so it must stay at one address for as long as its connection can report.
struct Player {
    std::shared_ptr<CloudGame> game;
    std::vector<std::pair<bool, std::int32_t>> reports;  // (completion, value), game thread
    std::vector<std::string> privateMessages;            // game thread
    // Taken when the object is built, which launch does on the test's own thread; note() compares
    // each report's thread with it.
    std::thread::id gameThread = std::this_thread::get_id();
    int offGameThread = 0;  // reports that arrived on another thread
    void note() {
        if (std::this_thread::get_id() != gameThread) {
            ++offGameThread;
        }
    }

    // True for a completion with whatever code, so a refused login ends the wait as well. The
    // caller checks the code itself.
    bool completed() const {
        return std::any_of(reports.begin(), reports.end(), [](const auto& r) { return r.first; });
    }
    // Matches kind and value together: after a plain login count(true, 0) is 1, while count(false,
    // 0) is 0, because no state change carries 0.
    int count(bool completion, std::int32_t value) const {
        return static_cast<int>(
            std::count(reports.begin(), reports.end(), std::make_pair(completion, value)));
    }
};

// Each test gets its own cloudd, data directory and SDK, so accounts registered in one test do not
// exist in the next.
class CloudLogin : public ::testing::Test {
  protected:
    // The process comes first: sdkFor keeps a reference to it and reads its port and CA file from
    // it when the SDK is set up.
    void SetUp() override {
        cloud_ = std::make_unique<cloudd::testing::CloudProcess>(
            dir_.path() / "data", cloudd::testing::shippedSeedFile());
        sdk_.emplace(runner_.engine(), integration::sdkFor(*cloud_));
    }

    // Connections go before the SDK they run on. Some tests have already disposed a player or shut
    // the SDK down, so both calls must stand being repeated, and the second shutdown must still
    // return true.
    void TearDown() override {
        for (auto& player : players_) {
            player->game->Dispose();
        }
        players_.clear();
        EXPECT_TRUE(sdk_->shutdown());
    }

    // Registers over plain HTTPS, without the SDK's connection. The id and password go into the
    // URL as they are, so pass only characters that need no percent-encoding.
    void registerAccount(const std::string& userid, const std::string& password) {
        const std::string code =
            _TovrinCodec_::FormalFormatGamecode(game_.gguid, game_.certificate);
        const auto reply = platform::net::http::performRequest(platform::net::http::getRequest(
            "https://127.0.0.1:" + std::to_string(cloud_->port()) +
            "/gameservice/004-playerregister?gguid=" + game_.gguid + "&gamecode=" + code +
            "&userid=" + userid + "&password=" + password + "&email="));
        ASSERT_EQ(reply.status, 200) << reply.error;
        // A refusal can also arrive with status 200, so the body is searched for an error element
        // as well.
        ASSERT_EQ(reply.body.find("<err"), std::string::npos) << reply.body;
    }

    // Starts a login and returns at once; the outcome arrives only while the engine loop is
    // pumped. The handlers are attached before KelmLaunch so that the first state change is
    // recorded too.
    Player& launch(const std::string& userid, const std::string& password) {
        auto player = std::make_unique<Player>();
        Player* p = player.get();
        p->game = std::make_shared<CloudGame>(userid, password, game_.gguid, game_.certificate);
        p->game->onStateChanged
            .attach([p](std::int32_t s, std::int32_t, CloudGame&) {
                p->note();
                p->reports.emplace_back(false, s);
            })
            .release();
        p->game->onCompletion
            .attach([p](std::int32_t code, CloudGame&) {
                p->note();
                p->reports.emplace_back(true, code);
            })
            .release();
        p->game->onPrivateMessageIn
            .attach([p](const std::string& msg, std::int32_t, CloudGame&) {
                p->note();
                p->privateMessages.push_back(msg);
            })
            .release();
        p->game->KelmLaunch();
        // Only the pointer moves, not the Player, so p and the returned reference stay valid when
        // later launches grow the vector. They end when players_ is cleared.
        players_.push_back(std::move(player));
        return *p;
    }

    // Uses EXPECT because a fatal assertion needs a function returning void. The test therefore
    // carries on after a failed login, with the failure recorded.
    Player& loggedIn(const std::string& userid, const std::string& password) {
        registerAccount(userid, password);
        Player& p = launch(userid, password);
        EXPECT_TRUE(pumpUntil([&] { return p.completed(); }, std::chrono::seconds(15)));
        EXPECT_EQ(p.game->completionCode(), 0);
        return p;
    }

    // Reports are delivered on this thread by the runner's loop, so a wait has to pump; sleeping
    // here would hold back the very events it waits for.
    bool pumpUntil(const std::function<bool()>& condition,
                   std::chrono::milliseconds limit = std::chrono::seconds(10)) {
        return testing::pumpUntil(runner_, condition, limit);
    }

    std::shared_ptr<_Vant_> vantOf(const Player& p) {
        return std::dynamic_pointer_cast<_Vant_>(p.game->vant());
    }

    // Members are destroyed from the bottom up: players, then the SDK, then the process, then its
    // data directory, with the runner last because the SDK uses its engine. Keep this order.
    platform::engine::HeadlessRunner runner_;
    platform::testing::TempDirectory dir_;
    std::unique_ptr<cloudd::testing::CloudProcess> cloud_;
    std::optional<testing::TestSdk> sdk_;
    const cloudd::testing::SeedGame& game_ = cloudd::testing::shippedSeedGame();
    std::vector<std::unique_ptr<Player>> players_;
};

TEST_F(CloudLogin, FullLoginReportsEveryStageInOrderOnTheGameThread) {
    platform::log::ScopedCapture capture;
    registerAccount("alice01", "Sesame42");
    // Registered as alice01 but logged in with a capital A: the login accepts the other case, and
    // the nickname below has the registered spelling.
    Player& p = launch("Alice01", "Sesame42");
    ASSERT_TRUE(pumpUntil([&] { return p.completed(); }, std::chrono::seconds(15)));
    using R = std::pair<bool, std::int32_t>;
    // Comparing the whole list makes a missing, repeated or reordered report fail, and shows that
    // the completion comes last.
    EXPECT_EQ(p.reports, (std::vector<R>{{false, 100},
                                         {false, 300},
                                         {false, 310},
                                         {false, 400},
                                         {false, 410},
                                         {false, 600},
                                         {true, 0}}));
    EXPECT_NE(p.game->poid(), 0u);
    EXPECT_EQ(p.game->nickname(), "alice01");
    EXPECT_FALSE(p.game->vantSsn().empty());
    EXPECT_EQ(p.game->vantSrv(), "1");
    EXPECT_EQ(
        (p.game->vantAk1() + p.game->vantAk2() + p.game->vantAk3() + p.game->vantAk4()).size(),
        32u);
    EXPECT_EQ(p.game->vantAk4oct(), _TovrinCodec_::HexToOct(p.game->vantAk4()));
    EXPECT_EQ(p.offGameThread, 0);

    // Nothing secret reached the log.
    const std::string certHex = _TovrinCodec_::BytesToHex(game_.certificate);
    // Done after the login because the session id and keys exist only then. Just the first 24 hex
    // digits of the certificate are searched for, so a shortened dump of it is caught as well.
    for (const auto& line : capture->lines()) {
        for (const std::string& secret :
             {std::string("Sesame42"), game_.gguid, certHex.substr(0, 24), p.game->vantSsn(),
              p.game->vantAk1() + p.game->vantAk2(), p.game->vantAk3f()}) {
            EXPECT_EQ(line.message.find(secret), std::string::npos) << "logged: " << line.message;
        }
    }
}

// Linux only: the kernel lists the count as "Threads:", a tab and the number. Dropping the 8
// characters of the label leaves the tab, which stoi skips. Returns -1 when the line is not found.
int threadsOfThisProcess() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("Threads:", 0) == 0) {
            return std::stoi(line.substr(8));
        }
    }
    return -1;
}

TEST_F(CloudLogin, ADisposedConnectionLeavesNoThreadBehind) {
    // A first connection brings up what lives for the process (pools, TLS set-up).
    {
        Player& warm = loggedIn("hank08", "Passw0rd");
        warm.game->Dispose();
        players_.clear();
    }
    // Threads may take a moment to end after the last owner lets go, so this pumps until the count
    // is down to the limit or 5 seconds have passed. It returns a fresh count, which a failed
    // check then prints.
    const auto settle = [&](int limit) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (threadsOfThisProcess() > limit && std::chrono::steady_clock::now() < deadline) {
            testing::pumpFor(runner_, std::chrono::milliseconds(10));
        }
        return threadsOfThisProcess();
    };
    // Gives the first connection's threads time to end; if they were still counted, the baseline
    // would be too high.
    testing::pumpFor(runner_, std::chrono::milliseconds(200));
    const int baseline = threadsOfThisProcess();
    Player& p = loggedIn("ivy09", "Passw0rd");
    // Shows that a live connection does add threads, without which the return to the baseline
    // would prove nothing.
    EXPECT_GT(threadsOfThisProcess(), baseline);
    // Held weakly so that the test does not itself keep the connection alive.
    std::weak_ptr<_Vant_> client = vantOf(p);
    p.game->Dispose();
    players_.clear();  // the last owner of the connection
    EXPECT_EQ(settle(baseline), baseline);
    EXPECT_TRUE(client.expired());
}

// The quit with connections the game still holds: the shutdown disposes them and
// ends every thread of theirs and the HTTP client's; the game may read them afterwards.
TEST_F(CloudLogin, ShutdownEndsEveryThreadOfConnectionsStillHeld) {
    Player& a = loggedIn("jack10", "Passw0rd");
    Player& b = loggedIn("kate11", "Passw0rd");
    // Finding the threads by name first gives the zero counts below their meaning: the name is
    // right and the threads did run.
    ASSERT_GE(platform::testing::threadsNamedSettled("ws-io", 2), 2);

    EXPECT_TRUE(sdk_->shutdown());
    EXPECT_TRUE(a.game->Disposed());
    EXPECT_TRUE(b.game->Disposed());
    for (const char* name :
         {"vant-startup", "vant-dispatch", "vant-sender", "vant-reaper", "ws-io", "http-io"}) {
        EXPECT_EQ(platform::testing::threadsNamedSettled(name, 0), 0) << name;
    }
    EXPECT_NE(a.game->poid(), 0u);
}

TEST_F(CloudLogin, WrongPasswordEndsWithTheDenialsCompletion) {
    registerAccount("bob02", "Right123");
    Player& p = launch("bob02", "Wrong123");
    ASSERT_TRUE(pumpUntil([&] { return p.completed(); }, std::chrono::seconds(15)));
    // Pumps on after the first completion so that a second one, or a late state change, would be
    // counted.
    testing::pumpFor(runner_, std::chrono::milliseconds(100));
    EXPECT_EQ(p.game->completionCode(), 113);
    EXPECT_EQ(p.count(true, 113), 1);
    // State 400 follows 310 in a full login; a refused one must never report it.
    EXPECT_EQ(p.count(false, 400), 0);
    EXPECT_EQ(p.game->poid(), 0u);
}

TEST_F(CloudLogin, TwoPlayersExchangePrivateMessages) {
    Player& a = loggedIn("carol03", "Passw0rd");
    Player& b = loggedIn("dave04", "Passw0rd");
    PrivacySend(*a.game, "兌換@拿鐵兌換券", b.game->poid());
    ASSERT_TRUE(pumpUntil([&] { return !b.privateMessages.empty(); }));
    // The whole list is compared, so the text must arrive unchanged and without a second message
    // beside it.
    EXPECT_EQ(b.privateMessages, std::vector<std::string>{"兌換@拿鐵兌換券"});
    PrivacySend(*b.game, "兌換成功", a.game->poid());
    ASSERT_TRUE(pumpUntil([&] { return !a.privateMessages.empty(); }));
    EXPECT_EQ(a.privateMessages, std::vector<std::string>{"兌換成功"});
    EXPECT_EQ(a.offGameThread + b.offGameThread, 0);
}

TEST_F(CloudLogin, CloseTimeMessageReachesItsTargetWhenTheSenderDisposes) {
    Player& a = loggedIn("erin05", "Passw0rd");
    Player& b = loggedIn("frank06", "Passw0rd");
    SendOnClose(*a.game, "商家取消兌換", b.game->poid());
    // Disposed at once: the queued message still leaves before the socket closes.
    a.game->Dispose();
    ASSERT_TRUE(pumpUntil([&] { return !b.privateMessages.empty(); }));
    EXPECT_EQ(b.privateMessages, std::vector<std::string>{"商家取消兌換"});
}

TEST_F(CloudLogin, CloseTimeMessageIsHeldUntilItsSendersConnectionEnds) {
    Player& a = loggedIn("jack10", "Passw0rd");
    Player& b = loggedIn("kate11", "Passw0rd");
    SendOnClose(*a.game, "售完", b.game->poid());
    // Sent after the close-time message was queued. Had that one gone out at once, it would show
    // up beside the marker.
    PrivacySend(*a.game, "marker", b.game->poid());
    ASSERT_TRUE(pumpUntil([&] { return !b.privateMessages.empty(); }));
    testing::pumpFor(runner_, std::chrono::milliseconds(50));
    EXPECT_EQ(b.privateMessages, std::vector<std::string>{"marker"});
    a.game->Dispose();
    ASSERT_TRUE(pumpUntil([&] { return b.privateMessages.size() == 2; }));
    EXPECT_EQ(b.privateMessages[1], "售完");
}

TEST_F(CloudLogin, KillingCloudReportsTheLostConnectionOnce) {
    Player& p = loggedIn("gina07", "Passw0rd");
    // SIGKILL cannot be handled, so cloudd gets no chance to say goodbye and the client has to
    // notice the loss by itself.
    ASSERT_TRUE(cloud_->signalAndWait(SIGKILL, std::chrono::seconds(5)).has_value());
    ASSERT_TRUE(pumpUntil([&] { return p.count(false, 905) > 0; }));
    testing::pumpFor(runner_, std::chrono::milliseconds(200));
    EXPECT_EQ(p.count(false, 905), 1);
    EXPECT_EQ(p.count(true, 0), 1);
    // The loss arrives as a state change, not as a second completion; the only completion is still
    // the login's 0.
    EXPECT_EQ(static_cast<int>(std::count_if(p.reports.begin(), p.reports.end(),
                                             [](const auto& r) { return r.first; })),
              1);
}

}  // namespace
}  // namespace cloud
