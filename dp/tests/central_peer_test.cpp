// The DP's answers to what it hears, and what it keeps of it.

#include "dp/central_peer.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "platform/log/log.h"

namespace dp {
namespace {

using namespace std::chrono_literals;
using Clock = CentralPeer::Clock;

constexpr std::uint32_t kDp = 100002;

// Each test starts logged in and online at t0_ with an empty registry, which is why online() has
// nobody to tell in the constructor.
class Peer : public ::testing::Test {
  protected:
    Peer() {
        peer_.loggedIn(kDp);
        EXPECT_TRUE(peer_.online(t0_).empty());
    }

    // `at` is an offset from t0_, so tests set the time themselves and never wait.
    std::vector<Outgoing> hear(const std::string& text, Clock::duration at = 0ms) {
        return peer_.handle(text, t0_ + at);
    }

    Clock::time_point t0_ = Clock::time_point(10s);
    // Must stay above peer_, which is constructed with it.
    Registry registry_;
    // The user id and the 3 come back as the last two parts of each "dp" answer the tests expect.
    CentralPeer peer_{registry_, "centraldp", 3};
};

TEST_F(Peer, ADeviceThatAsksGetsTheDpsPlayerIdPrivately) {
    EXPECT_EQ(hear("getDP@100004%bob02"),
              std::vector<Outgoing>{Outgoing::to(100004, "dp@100002%centraldp%3")});
    EXPECT_EQ(registry_.deviceOf("bob02"), 100004u);
}

TEST_F(Peer, LateJoinersGetEveryMerchantAndTheLatestStockOfEachPrize) {
    // The merchant is announced on the scene when it logs in.
    EXPECT_EQ(hear("商家登入@胡蘿蔔咖啡_台北店@已登入@100007"),
              std::vector<Outgoing>{Outgoing::onScene("商家poid@胡蘿蔔咖啡_台北店@100007")});
    hear("商家登入@河岸書店@已登入@100008");
    // Stock arrives on both channels; the later state of a prize wins, per store.
    EXPECT_TRUE(hear("商家獎品庫存@拿鐵兌換券@可兌換@胡蘿蔔咖啡_台北店").empty());
    // Sent twice with the same state, then as sold out: the answer below holds a single entry for
    // this prize and store.
    hear("商家獎品庫存@拿鐵兌換券@可兌換@胡蘿蔔咖啡_台北店");
    hear("商家獎品庫存@拿鐵兌換券@售完@胡蘿蔔咖啡_台北店");
    hear("商家獎品庫存@拿鐵兌換券@可兌換@胡蘿蔔咖啡_台中店");
    hear("商家獎品庫存@書籤@售完@河岸書店");
    hear("商家獎品庫存@書籤@可兌換@河岸書店");

    // The asker's own answer comes first, then merchants, then stock, the last two in the order of
    // the registry's maps. Stock keys start with the store although the message names the prize
    // first, so both 拿鐵兌換券 entries are sorted by store, 台中店 before 台北店.
    EXPECT_EQ(hear("getDP@100004%bob02"),
              (std::vector<Outgoing>{
                  Outgoing::to(100004, "dp@100002%centraldp%3"),
                  Outgoing::to(100004, "商家poid@河岸書店@100008"),
                  Outgoing::to(100004, "商家poid@胡蘿蔔咖啡_台北店@100007"),
                  Outgoing::to(100004, "商家獎品庫存@書籤@可兌換@河岸書店"),
                  Outgoing::to(100004, "商家獎品庫存@拿鐵兌換券@可兌換@胡蘿蔔咖啡_台中店"),
                  Outgoing::to(100004, "商家獎品庫存@拿鐵兌換券@售完@胡蘿蔔咖啡_台北店"),
              }));
}

TEST_F(Peer, AMerchantThatLogsInAgainReplacesTheStoresEarlierDevice) {
    hear("商家登入@木屋甜點@已登入@100007");
    // The store is already known, yet the new player id is announced on the scene again.
    EXPECT_EQ(hear("商家登入@木屋甜點@已登入@100009"),
              std::vector<Outgoing>{Outgoing::onScene("商家poid@木屋甜點@100009")});
    EXPECT_EQ(registry_.merchants().at("木屋甜點"), 100009u);
}

TEST_F(Peer, AnExitForgetsTheDeviceOfThatUserIdAndTheStoresItServed) {
    hear("getDP@100004%bob02");
    hear("getDP@100007%merchant1");
    hear("商家登入@木屋甜點@已登入@100007");
    hear("商家登入@河岸書店@已登入@100008");
    hear("商家獎品庫存@蜂蜜蛋糕@售完@木屋甜點");

    // The text before "exit" is the user id: merchant1, paired with 100007 above, so the store
    // served by 100008 has to survive.
    EXPECT_TRUE(hear("merchant1exit@我的poid").empty());
    EXPECT_FALSE(registry_.deviceOf("merchant1"));
    EXPECT_EQ(registry_.deviceOf("bob02"), 100004u);
    EXPECT_FALSE(registry_.merchants().contains("木屋甜點"));
    EXPECT_EQ(registry_.merchants().at("河岸書店"), 100008u);
    // The stock describes the store, which is still there.
    EXPECT_EQ(registry_.stock().size(), 1u);

    // Unknown user ids change nothing; the user id is not read as a player id.
    const auto before = registry_.devices();
    hear("100004exit@我的poid");
    hear("nobodyexit@我的poid");
    EXPECT_EQ(registry_.devices(), before);
}

TEST_F(Peer, APlayerIdAndAUserIdArePairedOnce) {
    hear("getDP@100004%bob02");
    // The account was upgraded: same player id, new user id.
    hear("getDP@100004%robert");
    // The old user id must also leave the reverse map, or a later exit of bob02 would remove the
    // device that is now robert's.
    EXPECT_FALSE(registry_.deviceOf("bob02"));
    EXPECT_EQ(registry_.deviceOf("robert"), 100004u);
    // A user id seen with another player id moves there.
    hear("getDP@100005%robert");
    // One pair is left: 100004 lost its user id to 100005 and is gone altogether.
    EXPECT_EQ(registry_.devices(), (std::map<std::uint32_t, std::string>{{100005, "robert"}}));
}

TEST_F(Peer, MalformedMessagesAndTheDpsOwnChangeNothingAndGetNoAnswer) {
    hear("getDP@100004%bob02");
    hear("商家登入@河岸書店@已登入@100008");
    hear("商家獎品庫存@書籤@售完@河岸書店");
    // Clears the notes made by the three messages above, so hasChanges() at the end speaks for the
    // malformed ones alone.
    registry_.takeChanges();
    // `auto` copies the map although the accessor returns a reference, so these are snapshots to
    // compare with later.
    const auto devices = registry_.devices();
    const auto merchants = registry_.merchants();
    const auto stock = registry_.stock();

    // The cases include empty ids, missing or surplus parts and an unknown stock word. 4294967296
    // is one more than a 32-bit player id can hold and must be refused, not wrapped to 0. Several
    // name bob02 or 河岸書店, known from above, so a wrongly accepted one would alter an existing
    // entry.
    for (const std::string text : {
             "getDP@100002%centraldp",           // its own request
             "商家登入@木屋甜點@已登入@100002",  // itself as a merchant
             "getDP@0%eve",
             "getDP@abc%eve",
             "getDP@100009%",
             "getDP@100009%eve%x",
             "商家登入@木屋甜點@已登入",
             "商家登入@木屋甜點@已登入@4294967296",
             "商家獎品庫存@書籤@沒了@河岸書店",
             "商家獎品庫存@書籤@可兌換",
             "exit@我的poid",
             "bob02exit@我的poid@",
             "dp@100002%centraldp%3",
             "商家poid@河岸書店@100666",
         }) {
        EXPECT_TRUE(hear(text).empty()) << text;
    }
    EXPECT_EQ(registry_.devices(), devices);
    EXPECT_EQ(registry_.merchants(), merchants);
    EXPECT_EQ(registry_.stock(), stock);
    EXPECT_FALSE(registry_.hasChanges());
}

TEST_F(Peer, OnlineAgainItTellsEveryKnownDeviceAndMerchantOnce) {
    hear("getDP@100004%bob02");
    hear("getDP@100007%merchant1");
    hear("商家登入@木屋甜點@已登入@100007");
    hear("商家登入@河岸書店@已登入@100008");  // known by its login alone
    peer_.offline();
    EXPECT_TRUE(hear("getDP@100005%carol").empty()) << "nothing is answered while offline";

    peer_.loggedIn(kDp);
    // 100007 is known as a device and as a merchant but is told once. 100005 is absent, so carol's
    // request while offline was not recorded either.
    EXPECT_EQ(peer_.online(t0_ + 5s), (std::vector<Outgoing>{
                                          Outgoing::to(100004, "dp@100002%centraldp%3"),
                                          Outgoing::to(100007, "dp@100002%centraldp%3"),
                                          Outgoing::to(100008, "dp@100002%centraldp%3"),
                                      }));
}

TEST_F(Peer, TheClosingNoticeHeardWhileOnlineMakesItTellEveryoneAgainAtMostOncePerGap) {
    hear("getDP@100004%bob02");
    const std::vector<Outgoing> again{Outgoing::to(100004, "dp@100002%centraldp%3")};
    // The last announcement was at t0 (online): one second must pass first.
    EXPECT_TRUE(hear("中央伺服器已關閉", 200ms).empty());
    EXPECT_TRUE(hear("中央伺服器已關閉", 500ms).empty());
    EXPECT_TRUE(peer_.tick(t0_ + 999ms).empty());
    // Both notices are answered together, and the second is counted from the announcement at t0_,
    // not from the notices at 200 and 500 ms. The limit is inclusive: 999 ms is too early, 1000 ms
    // is enough.
    EXPECT_EQ(peer_.tick(t0_ + 1000ms), again);
    EXPECT_TRUE(peer_.tick(t0_ + 5s).empty()) << "the notices were answered by one announcement";
    // Long after the last one, it is answered at once.
    EXPECT_EQ(hear("中央伺服器已關閉", 5s), again);

    peer_.offline();
    EXPECT_TRUE(hear("中央伺服器已關閉", 10s).empty());
    // A notice heard while offline is not kept for later: even ten seconds on, the tick has
    // nothing to send.
    EXPECT_TRUE(peer_.tick(t0_ + 20s).empty());
}

TEST_F(Peer, NamesFromMessagesCannotStartALineOfTheLog) {
    platform::log::ScopedCapture log;
    // What follows the line break is shaped like a log line of its own, which would show if the
    // user id were logged as it came.
    hear("getDP@100004%bob\n2026-01-01 00:00:00.000 error [1] forged");
    hear("商家登入@木屋\r\n甜點@已登入@100007");
    for (const auto& line : log->lines()) {
        EXPECT_EQ(line.message.find_first_of("\r\n"), std::string::npos) << line.message;
    }
    // These two checks prove that the names are logged at all; the loop above would also pass on
    // an empty log. The doubled backslash makes the expected text a literal \x0a, where a single
    // one would form a hex escape that swallows the digits after it.
    EXPECT_TRUE(log->contains("bob\\x0a2026-01-01"));
    EXPECT_TRUE(log->contains("木屋\\x0d\\x0a甜點"));
}

}  // namespace
}  // namespace dp
