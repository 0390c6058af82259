// Merchant mode and the redemption protocol through the cloud component, against the
// recording stand-ins for the web API and the sends: the store-key login, the DP's
// answer and its going, both sides of a redemption with their saves and screens, messages
// that cannot be read, and the battle background by the time the record was loaded. (The
// same across real processes: tests/integration/redemption_test.cpp.)

#include <gtest/gtest.h>

#include <sstream>

#include "dunvel_fixture.h"
#include "game/cloud/login_logout.h"
#include "game/cloud/merchant_key_login.h"
#include "game/cloud/merchant_redemption.h"
#include "game/cloud/player_redemption.h"
#include "game/prizes/merchant_adjust_manager.h"
#include "platform/clock/clock.h"
#include "platform/engine/device/device.h"
#include "platform/engine/ui/toggle.h"

namespace game::testing {
namespace {

// Runs one simulated device per CloudWorld and checks what it sends, saves and shows. A test sets
// the web API's replies first, then feeds in protocol texts as private or scene messages, and
// compares the recorded calls and sends as exact text. logIn() and merchantDevice() end by
// emptying both records, so later comparisons hold only what the test itself caused. Sends read "P
// id text" for a private message, "S text" for the scene and "C id text" for the message
// registered for the device's closing.
const std::string kBranch = "胡蘿蔔咖啡_台北店";
const std::string kKey = "carrot-tpe-2041";
constexpr std::uint32_t kDp = 100002;

// A login whose prize inventory and store-key instance are those the backend gives: a
// player's key instance holds the store names with a placeholder, a merchant's its key.
void logIn(CloudWorld& w, const std::string& poid, bool merchantAccount,
           const std::string& latte = "2@20@胡蘿蔔咖啡") {
    w.connect(merchantAccount ? "store-carrot-tpe" : "alice01");
    // A prize value is held count, stock and store, joined by @: "2@20@胡蘿蔔咖啡" is 2 in the bag, 20
    // in stock, from 胡蘿蔔咖啡.
    w.cloud->reply("Get " + w.prizes, 0,
                   instanceReply("10", {{"拿鐵兌換券", latte},
                                        {"司康兌換券", "0@10@胡蘿蔔咖啡"},
                                        {"書籤", "1@30@河岸書店"}}));
    w.cloud->reply("Class " + w.weights, 0,
                   classReply({{"拿鐵兌換券", "12.5"}, {"司康兌換券", "8"}, {"書籤", "20"}}));
    const std::vector<std::pair<std::string, std::string>> keys{
        {kBranch, merchantAccount ? kKey : "no\tkey"},
        {"胡蘿蔔咖啡_台中店", "no\tkey"},
        {"河岸書店", "no\tkey"}};
    // The "11" given here as the instance's id is what StoreID must hold after a key login.
    w.cloud->reply("Get " + w.keys, 0, instanceReply("11", keys));
    w.completeLogin();
    w.dunvel->Poid = poid;
    // The login's own traffic is dropped, because the tests compare whole lists and counts.
    w.messages->sent.clear();
    w.cloud->calls.clear();
}

// The merchant's key typed into the menu's field and sent, with the web API's answers.
void keyLogin(CloudWorld& w, const std::string& key, std::int32_t code = 0,
              std::optional<Value> instance = std::nullopt) {
    // Builds just enough of the menu for the form: the form on one object and the input field on a
    // child, linked by hand through 店家金鑰.
    auto& menu = w.engine().createObject("Menu");
    auto& form = menu.addComponent<登入登出>();
    auto& field = w.engine().createObject("Key", &menu).addComponent<InputField>();
    field.setText(key);
    form.店家金鑰 = &field;
    // A nonzero code or a given instance replaces the usual reply. With a code alone the answer
    // carries an empty Value.
    if (code != 0 || instance) {
        w.cloud->reply("Get " + w.keys, code, instance.value_or(Value()));
    } else {
        // The branch with the real key stands second, after a placeholder, so a match has to look
        // past the first entry.
        w.cloud->reply("Get " + w.keys, 0,
                       instanceReply("11", {{"胡蘿蔔咖啡_台中店", "no\tkey"}, {kBranch, kKey}}));
    }
    // This only starts the read. The outcome is settled when answerAll() delivers the reply, so
    // callers can check it as soon as keyLogin() returns.
    form.金鑰紀錄();
    w.cloud->answerAll();
}

void private_(CloudWorld& w, const std::string& text) {
    w.dunvel->OnPrivateMessageIn(text, 0, *w.dunvel->tg);
}

// The merchant device of 胡蘿蔔咖啡_台北店 after its key login, the DP known.
void merchantDevice(CloudWorld& w) {
    // The merchant's own copy starts at stock 2, so one pickup leaves 1 and the prize is not yet
    // sold out.
    logIn(w, "100020", true, "0@2@胡蘿蔔咖啡");
    // The DP has to be known before the key login, since the login's announcements are addressed
    // to its id.
    private_(w, "dp@100002%centraldp%1");
    keyLogin(w, kKey);
    // Being logged in as a merchant is not enough: requests are refused while redemption is
    // switched off.
    w.dunvel->setRedemptionEnabled(true);
    w.messages->sent.clear();
    w.cloud->calls.clear();
}

TEST(MerchantMode, TheStoreKeyMakesTheDeviceTheBranchsMerchantAndAnnouncesItsStock) {
    CloudWorld w;
    w.start();
    logIn(w, "100020", true);
    private_(w, "dp@100002%centraldp%1");
    // The DP's answer registers the close-time message, which would otherwise stand at the head of
    // the list compared below.
    w.messages->sent.clear();
    keyLogin(w, kKey);

    EXPECT_EQ(w.dunvel->keyLogin().outcome(), MerchantKeyLogin::Outcome::matched);
    EXPECT_TRUE(w.dunvel->merchantLoggedIn());
    EXPECT_EQ(w.dunvel->merchantStore(), kBranch);
    EXPECT_EQ(w.dunvel->StoreID, "11");
    EXPECT_TRUE(w.shown(w.dunvel->金鑰登入成功panel));
    EXPECT_EQ(w.dunvel->商家Text->text(), kBranch);
    EXPECT_FALSE(w.dunvel->busy());
    // The branch 胡蘿蔔咖啡_台北店 takes the prizes kept under 胡蘿蔔咖啡, the part before the underscore. That
    // is 2 of the 3, as 書籤 belongs to 河岸書店.
    ASSERT_EQ(w.catalog->商家獎品庫.size(), 2u) << "the head store's prizes";
    // The merchant's list shares its records with the catalog's dictionary, so a stock change made
    // through one is seen through the other.
    EXPECT_EQ(w.catalog->商家獎品庫[0], w.catalog->獎品字典.at("拿鐵兌換券"));
    const std::string latte = "商家獎品庫存@拿鐵兌換券@可兌換@" + kBranch;
    const std::string scone = "商家獎品庫存@司康兌換券@可兌換@" + kBranch;
    // The order counts: each prize goes to the DP and then to the scene, and the login notice
    // comes last. The texts carry the branch's name although the prizes are stored under the head
    // store.
    EXPECT_EQ(w.messages->sent,
              (std::vector<std::string>{"P 100002 " + latte, "S " + latte, "P 100002 " + scone,
                                        "S " + scone,
                                        "P 100002 商家登入@" + kBranch + "@已登入@100020"}));
    EXPECT_FALSE(w.log->contains(kKey)) << "the key is never logged";
    EXPECT_TRUE(w.log->contains("金鑰登入成功:" + kBranch));

    // Every later answer of the DP hears the store again.
    w.messages->sent.clear();
    private_(w, "dp@100002%centraldp%2");
    // Only the first send is checked, because a close-time registration can follow it.
    EXPECT_EQ(w.messages->sent.front(), "P 100002 商家登入@" + kBranch + "@已登入@100020");
}

TEST(MerchantMode, KeysThatMatchNoStoreOrAFailedReadLeaveAPlayerDevice) {
    struct Case {
        const char* what;
        std::string key;
        std::int32_t code;
        std::optional<Value> instance;
        MerchantKeyLogin::Outcome outcome;
    };
    // noMatch means the read succeeded without a matching key, and failed means the read itself
    // did not succeed. An empty key must not match an empty stored value although the two texts
    // are equal, or a blank field would log a device in.
    const Case cases[] = {
        {"a wrong key", "carrot-tpe-2040", 0, std::nullopt, MerchantKeyLogin::Outcome::noMatch},
        {"the empty key against an empty value", "", 0, instanceReply("11", {{kBranch, ""}}),
         MerchantKeyLogin::Outcome::noMatch},
        {"an instance without attributes", kKey, 0, instanceReply("11", {}),
         MerchantKeyLogin::Outcome::noMatch},
        {"a failed read", kKey, 301, std::nullopt, MerchantKeyLogin::Outcome::failed},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CloudWorld w;
        w.start();
        logIn(w, "100011", false);
        // Loading is switched on beforehand, so busy() being false afterwards shows that a refused
        // login ends it as well.
        w.dunvel->LoadingAnim(true);
        keyLogin(w, c.key, c.code, c.instance);
        EXPECT_EQ(w.dunvel->keyLogin().outcome(), c.outcome);
        EXPECT_FALSE(w.dunvel->merchantLoggedIn());
        EXPECT_TRUE(w.catalog->商家獎品庫.empty());
        EXPECT_FALSE(w.shown(w.dunvel->金鑰登入成功panel));
        EXPECT_FALSE(w.dunvel->busy());
        EXPECT_TRUE(w.messages->sent.empty());
    }
}

TEST(MerchantMode, AMissingKeyInstanceIsMadeAndReadAgainOnce) {
    CloudWorld w;
    w.start();
    logIn(w, "100011", false);
    // The replies succeed but hold no instance, which is different from a read error. Counting
    // starts after logIn() cleared the calls, so the expected total is one New and two Gets before
    // the login gives up as failed.
    w.cloud->reply("Get " + w.keys, 0, List{});
    w.cloud->reply("Get " + w.keys, 0, List{});
    keyLogin(w, kKey, 0, List{});
    EXPECT_EQ(w.cloud->count("New " + w.keys), 1);
    EXPECT_EQ(w.cloud->count("Get " + w.keys), 2) << "no loop when it stays missing";
    EXPECT_EQ(w.dunvel->keyLogin().outcome(), MerchantKeyLogin::Outcome::failed);
}

TEST(DpAnswer, OnlyAnAnswerOfThreePartsMakesTheDpKnownAndRegistersTheCloseMessage) {
    CloudWorld w;
    w.start();
    logIn(w, "100011", false);
    // In turn: two parts, one part, an id that is not a number, and four parts. The id must stay
    // 0, which stands for no known DP.
    for (const char* malformed :
         {"dp@100002%centraldp", "dp@100002", "dp@x%centraldp%1", "dp@100002%centraldp%1%9"}) {
        private_(w, malformed);
        EXPECT_FALSE(w.dunvel->GetDP) << malformed;
        EXPECT_EQ(w.dunvel->dp_poid, 0u) << malformed;
    }
    EXPECT_TRUE(w.messages->sent.empty()) << "no close-time message for them";

    private_(w, "dp@100002%centraldp%1");
    EXPECT_TRUE(w.dunvel->GetDP);
    EXPECT_EQ(w.dunvel->dp_poid, kDp);
    // The close-time message is addressed to the DP and built from the account name, here alice01.
    EXPECT_EQ(w.messages->sent, std::vector<std::string>{"C 100002 alice01exit@我的poid"});

    // Its going, on the scene: unavailable until the next answer.
    w.dunvel->OnSceneMessageIn("中央伺服器已關閉", 0, *w.dunvel->sn);
    EXPECT_FALSE(w.dunvel->GetDP);
    EXPECT_TRUE(w.dunvel->強制初始);
    EXPECT_TRUE(w.shown(w.dunvel->維修DP_Panel));
    // The player dismisses it; the notice's second copy (the DP's close-time message) keeps
    // it dismissed.
    w.dunvel->維修DP_Panel->setActive(false);
    // GetDP is already false when the second copy of the notice arrives, so that copy must neither
    // raise the panel again nor set 強制初始.
    w.dunvel->NoDP();
    w.dunvel->OnSceneMessageIn("中央伺服器已關閉", 0, *w.dunvel->sn);
    EXPECT_FALSE(w.shown(w.dunvel->維修DP_Panel));
    EXPECT_FALSE(w.dunvel->強制初始);
    private_(w, "dp@100002%centraldp%2");
    EXPECT_TRUE(w.dunvel->GetDP);
}

TEST(Redemption, APlayersRequestConfirmedSavesTheBagAndTellsTheMerchantOfThePickup) {
    CloudWorld w;
    w.start();
    logIn(w, "100011", false);
    private_(w, "dp@100002%centraldp%1");
    // This is how the player's device learns the branch's id. A request to a store whose id is
    // unknown is addressed to id 0.
    w.dunvel->OnSceneMessageIn("商家poid@" + kBranch + "@100020", 0, *w.dunvel->sn);
    w.messages->sent.clear();

    // The request ends with the player's own id, which the merchant uses as the address for its
    // answer.
    w.dunvel->兌換商品訊息送出("兌換@拿鐵兌換券@alice01@" + kBranch + "@100011");
    EXPECT_EQ(w.messages->sent,
              std::vector<std::string>{"P 100020 兌換@拿鐵兌換券@alice01@" + kBranch + "@100011"});
    EXPECT_EQ(w.dunvel->redemptionState(), RedemptionState::waiting);

    // The confirmation names the store before the prize, the reverse of the request's order. Both
    // must match the open request.
    private_(w, "兌換成功@以確認@" + kBranch + "@拿鐵兌換券");
    EXPECT_EQ(w.dunvel->redemptionState(), RedemptionState::confirmed);
    EXPECT_EQ(w.manager->獎品背包.at("拿鐵兌換券")->數量, 1);
    // The bag goes from 2 to 1 at the confirmation, while the stock figure of 20 stays. The saved
    // store is the branch that confirmed, no longer the head store.
    EXPECT_EQ(w.cloud->calls,
              std::vector<std::string>{"Set " + w.prizes + " 10 拿鐵兌換券=1@20@" + kBranch});

    w.messages->sent.clear();
    // The notice must name the confirmed prize. A wrong one leaves the state at confirmed, so the
    // right one just below still goes out.
    w.dunvel->商家商品已取通知("獎品-1@書籤@" + kBranch + "@100011");
    EXPECT_TRUE(w.messages->sent.empty()) << "a notice of another prize";
    w.dunvel->商家商品已取通知("獎品-1@拿鐵兌換券@" + kBranch + "@100011");
    EXPECT_EQ(w.messages->sent,
              std::vector<std::string>{"P 100020 獎品-1@拿鐵兌換券@" + kBranch + "@100011"});
    EXPECT_EQ(w.dunvel->redemptionState(), RedemptionState::idle);
}

TEST(Redemption, TheMerchantShowsARequestConfirmsItAndSavesAndShowsTheStockAtThePickup) {
    CloudWorld w;
    w.start();
    merchantDevice(w);
    auto& screenObject = w.engine().createObject("Stock");
    auto& screen = screenObject.addComponent<商家調整Manager>();
    screen.stockList = &w.engine().createObject("List", &screenObject).addComponent<Text>();
    // One step must be enough for the new screen to become dunvel's 商家調整manager, which the
    // assertion below checks before the stock text is relied on.
    w.runner.step();
    ASSERT_EQ(w.dunvel->商家調整manager.get(), &screen);
    // The gap before 庫存 is one full-width space, and the two lines are joined by a single line
    // break.
    const std::vector<std::string> full{"拿鐵兌換券　庫存 2", "司康兌換券　庫存 10"};
    EXPECT_EQ(screen.stockList->text(), full[0] + "\n" + full[1]);

    private_(w, "兌換@拿鐵兌換券@alice01@" + kBranch + "@100011");
    交易傳遞& panel = *w.dunvel->商家接收兌換;
    EXPECT_TRUE(w.shown(panel.交易panel));
    EXPECT_EQ(panel.帳號->text(), "alice01");
    EXPECT_EQ(panel.內容->text(), "拿鐵兌換券");
    w.messages->sent.clear();

    w.dunvel->商家確認兌換();
    EXPECT_FALSE(w.shown(panel.交易panel));
    EXPECT_EQ(w.messages->sent,
              std::vector<std::string>{"P 100011 兌換成功@以確認@" + kBranch + "@拿鐵兌換券"});
    w.messages->sent.clear();

    private_(w, "獎品-1@拿鐵兌換券@" + kBranch + "@100011");
    // The call list was last emptied in merchantDevice(), so this single entry also shows that
    // confirming saved nothing. The pickup takes the stock from 2 to 1 and writes all of the
    // store's prizes in one call, the unchanged one included.
    EXPECT_EQ(w.cloud->calls, std::vector<std::string>{"Set " + w.prizes +
                                                       " 10 拿鐵兌換券=0@1@胡蘿蔔咖啡,"
                                                       "司康兌換券=0@10@胡蘿蔔咖啡"});
    // No frame is run after the message, so the handling of the pickup itself must refresh the
    // screen.
    EXPECT_EQ(screen.stockList->text(), "拿鐵兌換券　庫存 1\n" + full[1]);

    // The cancel path: the player hears it, the panel goes.
    private_(w, "兌換@拿鐵兌換券@bob02@" + kBranch + "@100012");
    EXPECT_TRUE(w.shown(panel.交易panel));
    w.messages->sent.clear();
    w.dunvel->商家取消兌換();
    EXPECT_FALSE(w.shown(panel.交易panel));
    // The answer goes to 100012, the id in the request just cancelled, not to the player served
    // before.
    EXPECT_EQ(w.messages->sent,
              std::vector<std::string>{"P 100012 商家取消兌換@" + kBranch + "@拿鐵兌換券"});
}

// Everything a message could change on a device that is a merchant with a confirmation
// awaiting pickup and, at the same time, a player waiting for another store's answer.
std::string stateOf(CloudWorld& w) {
    // The result is only ever compared with another snapshot, so some values run together without
    // separators. State that is not written here can change without the test below noticing.
    std::ostringstream out;
    out << w.dunvel->dp_poid << w.dunvel->GetDP << w.dunvel->強制初始 << "|";
    for (const auto& [store, poid] : w.catalog->廠家) {
        out << store << "=" << poid << ",";
    }
    for (const auto& [name, prize] : w.catalog->獎品字典) {
        out << name << ":" << prize->數量 << "/" << prize->Quantity << "/" << prize->抽獎機率 << "/"
            << prize->已售完 << ",";
    }
    for (const auto& branch : w.catalog->分店獎品) {
        for (const auto& entry : branch->分店獎品) {
            out << entry->已售完;
        }
    }
    for (const auto& [name, prize] : w.manager->獎品背包) {
        out << name << "x" << prize->數量 << ",";
    }
    const MerchantRedemption& merchant = w.dunvel->merchantRedemption();
    // Confirmations awaiting pickup enter as a count, the states as plain integers.
    out << "|" << static_cast<int>(w.dunvel->redemptionState())
        << static_cast<int>(merchant.state()) << merchant.awaitingPickup().size()
        << merchant.playerPoid() << w.manager->倉庫少1 << w.shown(w.dunvel->商家接收兌換->交易panel)
        << w.shown(w.dunvel->維修DP_Panel) << "|";
    // The close-time message registered again replaces itself: no change.
    for (const std::string& sent : w.messages->sent) {
        if (sent.rfind("C ", 0) != 0) {
            out << sent << ",";
        }
    }
    // The number of web API calls is enough here, since no message under test may cause one.
    out << "|" << w.cloud->calls.size();
    return out.str();
}

TEST(Redemption, MessagesThatCannotBeReadOrNameNothingOfOursChangeNothing) {
    CloudWorld w;
    w.start();
    merchantDevice(w);
    // Gives 河岸書店 an id of its own, so the device can act as a player towards a second store while
    // it is the merchant of the first.
    w.dunvel->OnSceneMessageIn("商家poid@河岸書店@100030", 0, *w.dunvel->sn);
    private_(w, "兌換@拿鐵兌換券@bob02@" + kBranch + "@100012");
    w.dunvel->商家確認兌換();
    // 書籤 is the one prize this account holds, with a count of 1, so it is the only one it can ask
    // for.
    w.dunvel->兌換商品訊息送出("兌換@書籤@store-carrot-tpe@河岸書店@100020");
    w.messages->sent.clear();
    w.cloud->calls.clear();
    // stateOf counts sends other than close-time registrations; every private message ends with
    // one.
    ASSERT_EQ(w.dunvel->redemptionState(), RedemptionState::waiting);
    ASSERT_EQ(w.dunvel->merchantRedemption().awaitingPickup().size(), 1u);

    // The entries miss a part, carry a bad id, or are well formed but name something unknown or
    // not awaited. 4294967296 is one more than 32 bits can hold and would turn into 0 if simply
    // cut down. "12a" and "1e5" begin with digits but are not whole numbers.
    const std::string privateMessages[] = {
        "dp@-5%centraldp%1",
        "dp@0%centraldp%1",
        "dp@4294967296%centraldp%1",
        "dp",
        "商家poid@" + kBranch,
        "商家poid@" + kBranch + "@12a",
        "商家poid@" + kBranch + "@-100020",
        "商家poid@@100020",
        "商家獎品庫存@拿鐵兌換券@可兌換",
        "商家獎品庫存@拿鐵兌換券@沒貨@" + kBranch,
        "商家獎品庫存@金條@售完@河岸書店",
        "商家獎品庫存@金條@售完@" + kBranch,
        "兌換成功@以確認@河岸書店",
        "兌換成功@以確認@河岸書店@金條",
        "兌換成功@河岸書店@書籤",
        "商家取消兌換@河岸書店",
        "獎品-1@拿鐵兌換券@" + kBranch,
        "獎品-1@拿鐵兌換券@" + kBranch + "@bob02",
        "獎品-1@金條@" + kBranch + "@100012",
        "兌換@拿鐵兌換券@bob02@" + kBranch,
        "兌換@拿鐵兌換券@bob02@" + kBranch + "@1e5",
        "兌換@金條@bob02@" + kBranch + "@100013",
        "兌換@@bob02@" + kBranch + "@100013",
    };
    // Taken once for both loops, so changes would add up: after a failure, the first message
    // reported is the one that caused it.
    const std::string before = stateOf(w);
    for (const std::string& message : privateMessages) {
        private_(w, message);
        EXPECT_EQ(stateOf(w), before) << "private: " << message;
    }
    // The closing notice has to match exactly: one extra @ or a trailing space makes it another
    // text.
    const std::string sceneMessages[] = {
        "中央伺服器已關閉@", "中央伺服器已關閉 ", "商家poid@" + kBranch + "@x",
        "商家獎品庫存@金條@售完@河岸書店", "商家獎品庫存@拿鐵兌換券@售完"};
    for (const std::string& message : sceneMessages) {
        w.dunvel->OnSceneMessageIn(message, 0, *w.dunvel->sn);
        EXPECT_EQ(stateOf(w), before) << "scene: " << message;
    }
}

TEST(BattleTime, TheBackgroundFollowsTheHourThePlayerRecordWasLoadedAt) {
    struct Case {
        int hour;
        int minute;
        std::int32_t background;
    };
    // Pairs sit on both sides of a change: 5:59 gives 2 and 6:00 gives 0, 16:59 gives 0 and 17:00
    // gives 1, 18:59 gives 1 and 19:00 gives 2.
    const Case cases[] = {{0, 30, 0},  {5, 59, 2}, {6, 0, 0},   {12, 30, 2},
                          {16, 59, 0}, {17, 0, 1}, {18, 59, 1}, {19, 0, 2}};
    CloudWorld w;
    w.start();
    w.connect();
    w.completeLogin();
    auto clock = std::make_shared<platform::clock::ManualClockSource>();
    // Installed after the login and in force until the test ends, so the hours below do not depend
    // on the machine's clock.
    platform::clock::ScopedClockSource useIt(clock);
    const auto loadRecordAt = [&](int hour, int minute) {
        clock->set(platform::clock::CivilDateTime{2025, 3, 8, hour, minute, 0, 0});
        w.cloud->reply("Get " + w.record, 0, instanceReply("9", {{"CurrentStamina", "30"}}));
        w.dunvel->GetItemInstance();
        // The record has to arrive while the clock still shows the case's time, because the clock
        // is moved to 9:00 right after.
        w.cloud->answerAll();
        clock->set(platform::clock::CivilDateTime{2025, 3, 8, 9, 0, 0, 0});  // "now" is not used
        w.dunvel->CheckBattleTime();
    };
    for (const Case& c : cases) {
        // 7 is none of the expected backgrounds, so a check that sets nothing is caught.
        w.manager->背景編號 = 7;
        loadRecordAt(c.hour, c.minute);
        EXPECT_EQ(w.manager->背景編號, c.background) << c.hour << ":" << c.minute;
    }

    // A culture with other designators keeps what was set.
    platform::engine::device::Device::of(w.engine()).setDayPeriods({"AM", "PM"});
    for (const int hour : {0, 5, 17, 19}) {
        w.manager->背景編號 = 1;
        loadRecordAt(hour, 0);
        EXPECT_EQ(w.manager->背景編號, 1) << hour;
    }
}

}  // namespace
}  // namespace game::testing
