// The service's phases over a scripted messaging service: login, scene, the close-time
// message, what a restart and a reconnection tell the devices, the back-off, the stop.

#include "dp/dp_service.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/testing/temp_directory.h"

namespace dp {
namespace {

using namespace std::chrono_literals;
using Clock = DpService::Clock;
using Phase = DpService::Phase;

// Drives a DpService by hand, with no network, thread or real clock. The connector hands the
// service scripted sessions, each sharing a ScriptedLink with the test: calls the service makes
// are logged there as text, and the events stored there let the test speak as the messaging side.
// Events act on the service at once, while timeouts, reconnections and saves wait for a turn,
// which advance() runs after moving the fixture's clock. A test therefore calls start(), then
// online() if it needs the scene, and alternates events with advance().
constexpr std::uint32_t kDp = 100002;
constexpr std::uint32_t kScene = 100001;

// One session's side of the script: what the service did with it, and its events.
struct ScriptedLink {
    SessionEvents events;
    // Texts in call order, so one comparison checks content and sequence together.
    std::vector<std::string> calls;
    bool closeCalled = false;
    // Set by the test, not by close(): asking a session to close and its threads having ended are
    // separate moments, and a stop has to wait between them.
    bool threadsEnded = false;
};

// Holds the link by shared_ptr, so a test can still read the calls and fire events after the
// service has dropped the session.
class ScriptedSession final : public PeerSession {
  public:
    explicit ScriptedSession(std::shared_ptr<ScriptedLink> link) : link_(std::move(link)) {}
    void enterScene() override { link_->calls.push_back("enter scene"); }
    void sendPrivate(std::uint32_t poid, std::string_view text) override {
        link_->calls.push_back("to " + std::to_string(poid) + ": " + std::string(text));
    }
    void sendOnScene(std::string_view text) override {
        link_->calls.push_back("scene: " + std::string(text));
    }
    void setSceneCloseMessage(std::string_view text) override {
        link_->calls.push_back("on close: " + std::string(text));
    }
    void close() override {
        link_->calls.push_back("close");
        link_->closeCalled = true;
    }
    bool closed() override { return link_->threadsEnded; }

  private:
    std::shared_ptr<ScriptedLink> link_;
};

class ScriptedConnector final : public PeerConnector {
  public:
    std::unique_ptr<PeerSession> connect(SessionEvents events) override {
        links.push_back(std::make_shared<ScriptedLink>());
        links.back()->events = std::move(events);
        return std::make_unique<ScriptedSession>(links.back());
    }
    // One entry per connect(), so the size counts connection attempts. The vector may grow while a
    // test holds a ScriptedLink&, because only the pointers move.
    std::vector<std::shared_ptr<ScriptedLink>> links;
};

class Service : public ::testing::Test {
  protected:
    ServiceSettings settings() const {
        ServiceSettings s;
        // First wait 1 s, cap 8 s, 20 % jitter, and 10 s online before the waits start over. The
        // uniform value 0.5 passed in start() is the middle of the jitter range, so waits come out
        // exact: 1000, 2000, 4000, 8000 ms.
        s.backoff = {1000ms, 8000ms, 0.2, 10s};
        s.onlineWithin = 5s;
        s.lingerAtStop = 3s;
        return s;
    }

    // The service keeps using the store it is given, so a test that starts twice must reset
    // service_ first; otherwise the old service would outlive its store here.
    DpService& start() {
        store_ = std::make_unique<DurableStore>(file_);
        service_ = std::make_unique<DpService>(connector_, *store_, "centraldp", settings(),
                                               [] { return 0.5; });
        service_->start(now_);
        return *service_;
    }

    // Logs the latest session in and lets it enter the scene.
    ScriptedLink& online() {
        // Needs a session from start() or from a reconnection; after links.clear() there is none
        // until the next connect.
        ScriptedLink& link = *connector_.links.back();
        link.events.loggedIn(0, kDp);
        link.events.sceneEntered(0, kScene);
        EXPECT_EQ(service_->phase(), Phase::online);
        return link;
    }

    // Runs a single turn however long the step is, so deadlines inside the step are noticed only
    // at its end.
    void advance(Clock::duration by) {
        now_ += by;
        service_->turn(now_);
    }

    // Reads through a second store on the same file, so it sees what was committed and not what
    // the service merely holds in memory.
    Registry stored() {
        DurableStore reader(file_);
        Registry registry;
        reader.load(registry);
        return registry;
    }

    // The order of these members matters: file_ is built from dir_, and destruction runs
    // backwards, so the service goes before the store and connector it uses, and the directory
    // goes last.
    platform::testing::TempDirectory dir_;
    std::filesystem::path file_ = dir_ / "dp.db";
    ScriptedConnector connector_;
    std::unique_ptr<DurableStore> store_;
    std::unique_ptr<DpService> service_;
    Clock::time_point now_ = Clock::time_point(1000s);
};

TEST_F(Service, OnlineItRegistersTheClosingNoticeAndAnswersAndSavesWhatItHears) {
    start();
    ASSERT_EQ(connector_.links.size(), 1u);
    ScriptedLink& link = *connector_.links[0];
    link.events.loggedIn(0, kDp);
    EXPECT_EQ(link.calls, std::vector<std::string>{"enter scene"});
    link.events.sceneEntered(0, kScene);
    EXPECT_EQ(link.calls, (std::vector<std::string>{"enter scene", "on close: 中央伺服器已關閉"}));

    // A device's question is answered privately to the player id inside the message, while a
    // merchant's login is announced to the whole scene. The trailing 1 in the answer is the run
    // number of a fresh store.
    link.events.sceneMessage("getDP@100004%bob02");
    link.events.privateMessage("商家登入@木屋甜點@已登入@100007");
    EXPECT_EQ(link.calls, (std::vector<std::string>{
                              "enter scene",
                              "on close: 中央伺服器已關閉",
                              "to 100004: dp@100002%centraldp%1",
                              "scene: 商家poid@木屋甜點@100007",
                          }));
    // Hearing a message only changes the registry; the turn writes it to the file.
    advance(20ms);
    const Registry saved = stored();
    EXPECT_EQ(saved.deviceOf("bob02"), 100004u);
    EXPECT_EQ(saved.merchants().at("木屋甜點"), 100007u);
}

TEST_F(Service, ARestartedDpTellsEveryDeviceItKnewPrivately) {
    {
        start();
        online().events.sceneMessage("getDP@100004%bob02");
        connector_.links[0]->events.sceneMessage("getDP@100005%carol");
        connector_.links[0]->events.privateMessage("商家登入@河岸書店@已登入@100008");
        // Without this turn the three entries would die with the service, and the second run would
        // know nobody.
        advance(20ms);
        // Killed: no stop, the service and its store simply go.
        service_.reset();
        store_.reset();
    }
    connector_.links.clear();
    start();
    // The start count lives in the file, so the second run answers with 2 at the end of its text.
    // 100008 is told too, although it was heard only as a merchant and never asked for the DP.
    EXPECT_EQ(service_->run(), 2u);
    ScriptedLink& link = online();
    EXPECT_EQ(link.calls, (std::vector<std::string>{
                              "enter scene",
                              "on close: 中央伺服器已關閉",
                              "to 100004: dp@100002%centraldp%2",
                              "to 100005: dp@100002%centraldp%2",
                              "to 100008: dp@100002%centraldp%2",
                          }));
}

TEST_F(Service, ALostConnectionIsClosedAndLoggedInAgainAfterTheBackOff) {
    start();
    connector_.links[0]->events.sceneMessage("getDP@100004%bob02");  // before the login: unheard
    ScriptedLink& first = online();
    first.events.sceneMessage("getDP@100004%bob02");
    first.events.stateChanged(905);
    EXPECT_TRUE(first.closeCalled);
    EXPECT_EQ(service_->phase(), Phase::waiting);

    // What the closed session still reports changes nothing.
    first.events.sceneMessage("getDP@100006%dave");
    first.events.loggedIn(0, kDp);
    EXPECT_FALSE(service_->registry().deviceOf("dave"));

    // The first wait is 1000 ms: at 999 ms there is still one session, and at exactly 1000 ms the
    // second is opened.
    advance(999ms);
    EXPECT_EQ(connector_.links.size(), 1u);
    advance(1ms);
    ASSERT_EQ(connector_.links.size(), 2u);
    ScriptedLink& second = online();
    // The new connection registers its own close-time message and tells the device.
    EXPECT_EQ(second.calls, (std::vector<std::string>{
                                "enter scene",
                                "on close: 中央伺服器已關閉",
                                "to 100004: dp@100002%centraldp%1",
                            }));
}

TEST_F(Service, EveryFinalStateOfTheConnectionIsALoss) {
    start();
    // The sender's failures are final for a messaging client, like a lost connection.
    for (const std::int32_t state : {902, 905, 912, 922, 932}) {
        ScriptedLink& link = online();
        // 600 is a state change that does not end the session, which shows that the listed codes
        // cause the loss and not just any report.
        link.events.stateChanged(600);
        EXPECT_EQ(service_->phase(), Phase::online);
        link.events.stateChanged(state);
        EXPECT_TRUE(link.closeCalled) << state;
        const std::size_t sessions = connector_.links.size();
        // Longer than the 8 s cap, so one turn is enough for the next connect whatever the
        // back-off has grown to.
        advance(20s);
        EXPECT_EQ(connector_.links.size(), sessions + 1) << state;
    }
}

TEST_F(Service, FailedLoginsAndSilentSessionsBackOffTwiceAsLongUpToTheCap) {
    start();
    std::vector<long> gaps;
    Clock::time_point lastConnect = now_;
    for (int attempt = 0; attempt < 6; ++attempt) {
        const std::size_t before = connector_.links.size();
        // Even attempts fail at the login, odd ones log in but never enter the scene. Both count
        // as losses and share one back-off, so neither kind resets the other's wait.
        if (attempt % 2 == 0) {
            connector_.links.back()->events.loggedIn(113, 0);  // refused
        } else {
            connector_.links.back()->events.loggedIn(0, kDp);  // the scene never answers
            advance(5s);
            EXPECT_TRUE(connector_.links.back()->closeCalled);
        }
        // Steps of 100 ms find the turn that reconnects; the expected gaps are multiples of it, so
        // the measurement adds no error.
        while (connector_.links.size() == before) {
            advance(100ms);
        }
        gaps.push_back(static_cast<long>(
            std::chrono::duration_cast<std::chrono::milliseconds>(now_ - lastConnect).count()));
        lastConnect = now_;
    }
    // The wait after each failure, plus the 5 s a silent session was given.
    EXPECT_EQ(gaps, (std::vector<long>{1000, 7000, 4000, 13000, 8000, 13000}));
}

TEST_F(Service, AStopSendsTheClosingNoticeThenWaitsForTheSendsToLeave) {
    start();
    ScriptedLink& link = online();
    service_->requestStop(now_);
    EXPECT_EQ(service_->phase(), Phase::stopping);
    // Guards the size() - 2 below, which would wrap around to a huge index on a shorter list.
    ASSERT_GE(link.calls.size(), 2u);
    EXPECT_EQ(link.calls[link.calls.size() - 2], "scene: 中央伺服器已關閉");
    EXPECT_EQ(link.calls.back(), "close");
    // close() has been called but the threads have not ended, so the service stays in stopping
    // instead of cutting off the notice.
    advance(100ms);
    EXPECT_EQ(service_->phase(), Phase::stopping);
    link.threadsEnded = true;
    advance(20ms);
    EXPECT_TRUE(service_->stopped());
    EXPECT_EQ(connector_.links.size(), 1u);
}

TEST_F(Service, AStopBeforeTheSceneSendsNoNoticeAndASecondStopEndsAtOnce) {
    start();
    ScriptedLink& link = *connector_.links[0];
    link.events.loggedIn(0, kDp);
    service_->requestStop(now_);
    EXPECT_EQ(link.calls, (std::vector<std::string>{"enter scene", "close"}));
    service_->requestStop(now_);
    EXPECT_TRUE(service_->stopped());

    // Nor does a stop wait forever for threads that do not end.
    connector_.links.clear();
    service_.reset();
    start();
    online();
    service_->requestStop(now_);
    // The linger is 3 s and threadsEnded stays false: 2999 ms is still waiting, and 3000 ms ends
    // the stop anyway.
    advance(2999ms);
    EXPECT_FALSE(service_->stopped());
    advance(1ms);
    EXPECT_TRUE(service_->stopped());
}

TEST_F(Service, WhatCouldNotBeSavedIsSavedOnALaterTurn) {
    start();
    ScriptedLink& link = online();
    sqlite3* other = nullptr;
    ASSERT_EQ(sqlite3_open(file_.c_str(), &other), SQLITE_OK);
    // Takes SQLite's write lock at once, so the store's save fails until the rollback.
    ASSERT_EQ(sqlite3_exec(other, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK);
    link.events.sceneMessage("getDP@100004%bob02");
    advance(20ms);  // locked: the turn's write fails
    link.events.sceneMessage("getDP@100005%carol");
    sqlite3_exec(other, "ROLLBACK", nullptr, nullptr, nullptr);
    sqlite3_close(other);
    // This turn has to write both bob02, left over from the failed save, and carol, heard since. A
    // service that dropped its changes on failure would save carol alone.
    advance(20ms);
    const Registry saved = stored();
    EXPECT_EQ(saved.deviceOf("bob02"), 100004u);
    EXPECT_EQ(saved.deviceOf("carol"), 100005u);
}

}  // namespace
}  // namespace dp
