// Both sides of a redemption as state machines, headless: what each event sends and
// saves, and the events each side must refuse (late or foreign answers, foreign stores and
// prizes, pickups nobody confirmed, confirmations beyond the stock).

#include <gtest/gtest.h>

#include "game/cloud/merchant_redemption.h"
#include "game/cloud/player_redemption.h"
#include "game/cloud/redemption_ports.h"
#include "game/prizes/prize_item.h"

namespace game {
namespace {

// Tests PlayerRedemption and MerchantRedemption one at a time, with RecordingPorts turning sends
// and saves into lines of text. The two sides are never connected: a test hands each one the
// other's message as a ready-made struct. A player goes from request to confirmation to finish, or
// stops; a merchant logs in, takes a request on screen, confirms or cancels it, and lowers the
// stock at the pickup. An event that does not fit returns false and must leave state, stock and
// log as they were.
constexpr std::uint32_t kPlayer = 100011;
constexpr std::uint32_t kOtherPlayer = 100012;
constexpr std::uint32_t kMerchant = 100020;
constexpr std::uint32_t kDp = 100002;
const std::string kBranch = "胡蘿蔔咖啡_台北店";

// Records "P <poid> <text>", "S <text>" and "save name=value,...".
class RecordingPorts final : public RedemptionPorts {
  public:
    // Sends and saves share one list, so their order relative to each other can be checked too.
    std::vector<std::string> log;

    void sendPrivate(std::uint32_t poid, const std::string& text) override {
        log.push_back("P " + std::to_string(poid) + " " + text);
    }
    void sendScene(const std::string& text) override { log.push_back("S " + text); }
    void savePrizes(const std::vector<std::string>& names,
                    const std::vector<std::string>& values) override {
        // Names and values are parallel lists: the value at an index belongs to the name at the
        // same index, so both need the same length.
        std::string pairs;
        for (std::size_t i = 0; i < names.size(); ++i) {
            pairs += (i > 0 ? "," : "") + names[i] + "=" + values[i];
        }
        log.push_back("save " + pairs);
    }
    // Returns the lines so far and leaves the log empty, so each check sees only what came after
    // the previous take(). Called without using the result, it discards the lines of the setup.
    std::vector<std::string> take() { return std::exchange(log, {}); }
};

// The count is what a player holds and the stock is what the store has left; they are saved as
// count@stock@store.
std::shared_ptr<PrizeItem> prize(const std::string& name, int count, int stock,
                                 const std::string& store) {
    auto item = std::make_shared<PrizeItem>();
    item->prizeString = name;
    item->數量 = count;
    item->Quantity = stock;
    item->storeName = store;
    return item;
}

// The account follows from the id, so a request never pairs alice01 with bob02's number.
RedemptionRequest latte(std::uint32_t poid = kPlayer, const std::string& store = kBranch) {
    return {"拿鐵兌換券", poid == kPlayer ? "alice01" : "bob02", store, poid};
}

// The ports are declared before the player because members are built in that order and the player
// is constructed with them. The bag, the vendors and the flag live outside the state machine and
// are handed in on each call, so a test can change them between events.
struct Player : ::testing::Test {
    RecordingPorts ports;
    PlayerRedemption player{ports};
    PlayerRedemption::Bag bag{{"拿鐵兌換券", prize("拿鐵兌換券", 2, 20, "胡蘿蔔咖啡")}};
    PlayerRedemption::Vendors vendors{{kBranch, kMerchant}};
    bool warehouseOneFewer = false;

    void confirm(const std::string& store = kBranch, const std::string& name = "拿鐵兌換券") {
        // The result is dropped here. Tests that need to see a refusal call onConfirmed()
        // themselves or check the state afterwards.
        player.onConfirmed({store, name}, bag, warehouseOneFewer);
    }
};

TEST_F(Player, ARequestConfirmedThenFinishedTakesOneFromTheBagAndNotifiesTheMerchant) {
    ASSERT_TRUE(player.request(latte(), bag, vendors));
    // The branch is looked up in the vendors, which gives 100020 as the address. The 100011 at the
    // end is the player's own id.
    EXPECT_EQ(ports.take(),
              std::vector<std::string>{"P 100020 兌換@拿鐵兌換券@alice01@" + kBranch + "@100011"});
    EXPECT_TRUE(player.等待兌換());
    EXPECT_EQ(player.兌換商家poid(), kMerchant);

    confirm();
    EXPECT_TRUE(player.兌換成功());
    // The unit leaves the bag at the confirmation, before finish(), which only sends the notice.
    // One is still left, so warehouseOneFewer stays false.
    EXPECT_EQ(bag.at("拿鐵兌換券")->數量, 1);
    EXPECT_FALSE(warehouseOneFewer);
    EXPECT_EQ(ports.take(), std::vector<std::string>{"save 拿鐵兌換券=1@20@" + kBranch})
        << "the cloud's copy names the shop that handed it over";

    EXPECT_TRUE(player.finish(vendors));
    EXPECT_EQ(player.state(), RedemptionState::idle);
    EXPECT_EQ(ports.take(),
              std::vector<std::string>{"P 100020 獎品-1@拿鐵兌換券@" + kBranch + "@100011"});
    // The first finish() went back to idle, so a repeated call has no confirmation to report and
    // cannot make the merchant lower its stock twice.
    EXPECT_FALSE(player.finish(vendors)) << "one notice per confirmation";
    EXPECT_TRUE(ports.take().empty());
}

TEST_F(Player, TheLastUnitConfirmedLeavesTheBagAndIsSavedAsZero) {
    bag.at("拿鐵兌換券")->數量 = 1;
    // A second owner of the record, because the bag drops its entry at 0 and the count could not
    // be read through it any more.
    const auto record = bag.at("拿鐵兌換券");
    player.request(latte(), bag, vendors);
    ports.take();
    confirm();
    EXPECT_FALSE(bag.contains("拿鐵兌換券"));
    // The flag is set only when a prize leaves the bag altogether, here going from 1 to 0.
    EXPECT_TRUE(warehouseOneFewer);
    EXPECT_EQ(record->數量, 0);
    EXPECT_EQ(ports.take(), std::vector<std::string>{"save 拿鐵兌換券=0@20@" + kBranch});
}

TEST_F(Player, AnswersThatAreNotToTheOpenRequestChangeNothing) {
    struct Case {
        const char* what;
        // Receives the fixture itself, so a case can move the player on and also change the bag
        // behind its back.
        std::function<void(Player&)> arrange;
        RedemptionConfirmed answer;
    };
    const Case cases[] = {
        {"a confirmation while not waiting", [](Player&) {}, {kBranch, "拿鐵兌換券"}},
        {"a late confirmation of a request the player stopped",
         [](Player& t) {
             t.player.request(latte(), t.bag, t.vendors);
             t.player.stop();
         },
         {kBranch, "拿鐵兌換券"}},
        {"a confirmation from another branch",
         [](Player& t) { t.player.request(latte(), t.bag, t.vendors); },
         {"胡蘿蔔咖啡_台中店", "拿鐵兌換券"}},
        {"a confirmation of another prize",
         [](Player& t) { t.player.request(latte(), t.bag, t.vendors); },
         {kBranch, "司康兌換券"}},
        {"a confirmation of a prize that left the bag meanwhile",
         [](Player& t) {
             t.player.request(latte(), t.bag, t.vendors);
             t.bag.clear();
         },
         {kBranch, "拿鐵兌換券"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ports.log.clear();
        // The cases share one fixture and one of them empties the bag, so both the player and the
        // bag are put back first. The flag is not put back, since no case may set it.
        player.reset();
        bag = {{"拿鐵兌換券", prize("拿鐵兌換券", 2, 20, "胡蘿蔔咖啡")}};
        c.arrange(*this);
        // Read after the arrangement, so each case is held to the state it set up itself.
        const auto before = player.state();
        ports.take();
        EXPECT_FALSE(player.onConfirmed(c.answer, bag, warehouseOneFewer));
        EXPECT_EQ(player.state(), before);
        EXPECT_TRUE(ports.log.empty()) << "nothing saved";
        // The last case has no bag entry left to look at.
        if (bag.contains("拿鐵兌換券")) {
            EXPECT_EQ(bag.at("拿鐵兌換券")->數量, 2);
        }
        EXPECT_FALSE(warehouseOneFewer);
    }
}

TEST_F(Player, ACancelledRequestWaitsForTheStopOrANewRequestAndStoppingSendsNothing) {
    player.request(latte(), bag, vendors);
    // A cancel must come from the store that was asked, just like a confirmation.
    EXPECT_FALSE(player.onCancelled({"胡蘿蔔咖啡_台中店", "拿鐵兌換券"})) << "another shop's";
    EXPECT_TRUE(player.onCancelled({kBranch, "拿鐵兌換券"}));
    EXPECT_EQ(player.state(), RedemptionState::cancelled);
    confirm();
    EXPECT_EQ(player.state(), RedemptionState::cancelled) << "a confirmation after the cancel";
    ports.take();

    // A cancelled request does not block a new one, unlike a request that is still waiting.
    EXPECT_TRUE(player.request(latte(), bag, vendors)) << "asking again from the window";
    EXPECT_TRUE(player.stop());
    EXPECT_EQ(ports.take().size(), 1u) << "only the second request";
    // Nothing is open after the first stop, so the second one reports false.
    EXPECT_FALSE(player.stop());
}

TEST_F(Player, RequestsThatCannotBeMadeSendNothing) {
    EXPECT_FALSE(player.request({"司康兌換券", "alice01", kBranch, kPlayer}, bag, vendors))
        << "a prize not in the bag";
    bag.at("拿鐵兌換券")->數量 = 0;
    EXPECT_FALSE(player.request(latte(), bag, vendors)) << "a prize held 0 times";
    EXPECT_TRUE(ports.take().empty());
    bag.at("拿鐵兌換券")->數量 = 1;
    ASSERT_TRUE(player.request(latte(), bag, vendors));
    EXPECT_FALSE(player.request(latte(), bag, vendors)) << "one open request at a time";
    EXPECT_EQ(ports.take().size(), 1u);

    player.reset();
    // A store missing from the vendors does not stop the request: it is sent to id 0 and the
    // player waits as usual.
    EXPECT_TRUE(player.request(latte(kPlayer, "木屋甜點"), bag, vendors));
    EXPECT_EQ(ports.take().front().rfind("P 0 ", 0), 0u) << "no merchant device known: id 0";
}

// The library plays the catalog, and becomeMerchant() fills the prizes from it with the same
// shared records. Changing the stock through latteStock() is therefore seen at once by the
// merchant's checks. The prizes stay empty until a login.
struct Merchant : ::testing::Test {
    RecordingPorts ports;
    MerchantRedemption merchant{ports};
    PrizeList library{prize("拿鐵兌換券", 0, 2, "胡蘿蔔咖啡"), prize("書籤", 0, 30, "河岸書店"),
                      prize("司康兌換券", 0, -1, "胡蘿蔔咖啡")};
    PrizeList prizes;

    void logIn() {
        merchant.becomeMerchant(kBranch, kMerchant, kDp, library, prizes);
        // Redemption is switched on separately from the login; without it no request gets on
        // screen. The login's announcements are then thrown away.
        merchant.set兌換啟用(true);
        ports.take();
    }
    PrizeItem& latteStock() { return *library[0]; }
    // Puts `request` on screen and confirms it.
    void confirmed(const RedemptionRequest& request) {
        // A failed ASSERT leaves only this helper, not the test that called it, so later failures
        // in that test can follow from this one.
        ASSERT_TRUE(merchant.onRequest(request, prizes));
        ASSERT_EQ(merchant.confirm(prizes), MerchantRedemption::Confirmation::confirmed);
        ports.take();
    }
};

TEST_F(Merchant, ABranchsKeyLoginTakesItsHeadStoresPrizesAndAnnouncesThemUnderItsOwnName) {
    merchant.becomeMerchant(kBranch, kMerchant, kDp, library, prizes);
    // The branch's prizes are those stored under 胡蘿蔔咖啡, the first and third of the library. 書籤 is
    // left out as another store's.
    ASSERT_EQ(prizes.size(), 2u);
    EXPECT_EQ(prizes[0], library[0]) << "the catalog's own records";
    EXPECT_EQ(prizes[1], library[2]);
    EXPECT_TRUE(merchant.商家登入中());
    const std::string stock = "商家獎品庫存@拿鐵兌換券@可兌換@" + kBranch;
    EXPECT_EQ(ports.take(),
              (std::vector<std::string>{"P 100002 " + stock, "S " + stock,
                                        "P 100002 商家登入@" + kBranch + "@已登入@100020"}))
        << "a stock of -1 is announced neither way";

    merchant.becomeMerchant("河岸書店", kMerchant, kDp, library, prizes);
    EXPECT_EQ(prizes, PrizeList{library[1]}) << "a second login rebuilds the list";
}

TEST_F(Merchant, OnlyRequestsForItsOwnStoreAndPrizesWithStockGoOnScreen) {
    struct Case {
        const char* what;
        RedemptionRequest request;
        std::function<void(Merchant&)> arrange;
    };
    // The store must be the branch's full name: the head store's name is refused even though the
    // prizes are stored under it. Stock of 0 and of -1 are both too little to hand anything out.
    const Case cases[] = {
        {"another branch", latte(kPlayer, "胡蘿蔔咖啡_台中店"), [](Merchant&) {}},
        {"the head store's name", latte(kPlayer, "胡蘿蔔咖啡"), [](Merchant&) {}},
        {"another store's prize", {"書籤", "alice01", kBranch, kPlayer}, [](Merchant&) {}},
        {"a prize of no store", {"金條", "alice01", kBranch, kPlayer}, [](Merchant&) {}},
        {"a prize with stock -1", {"司康兌換券", "alice01", kBranch, kPlayer}, [](Merchant&) {}},
        {"a prize with stock 0", latte(), [](Merchant& t) { t.latteStock().Quantity = 0; }},
        {"redemption switched off", latte(), [](Merchant& t) { t.merchant.set兌換啟用(false); }},
        {"a device that is no merchant", latte(), [](Merchant& t) { t.merchant.reset(); }},
        {"the stock all confirmed already", latte(kOtherPlayer),
         [](Merchant& t) {
             // One unit in stock with one confirmation awaiting pickup leaves 1 - 1 = 0 for the
             // next player, although Quantity itself still reads 1.
             t.latteStock().Quantity = 1;
             t.confirmed(latte());
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // An earlier case may have set the stock to 0, switched redemption off or reset the
        // merchant, so the stock is restored and the login repeated for each one.
        latteStock().Quantity = 2;
        logIn();
        c.arrange(*this);
        const auto before = merchant.state();
        EXPECT_FALSE(merchant.onRequest(c.request, prizes));
        EXPECT_EQ(merchant.state(), before);
        EXPECT_TRUE(ports.take().empty()) << "no answer";
    }
}

TEST_F(Merchant, AConfirmedPickupLowersTheStockOnceAndTheLastUnitIsAnnouncedSoldOut) {
    logIn();
    ASSERT_TRUE(merchant.onRequest(latte(), prizes));
    EXPECT_TRUE(merchant.目前兌換中());
    EXPECT_EQ(merchant.requestAccount(), "alice01");
    EXPECT_EQ(merchant.playerPoid(), kPlayer);
    // The second request is refused, not queued, and must not replace the account already shown to
    // the merchant.
    EXPECT_FALSE(merchant.onRequest(latte(kOtherPlayer), prizes)) << "one request on screen";
    EXPECT_EQ(merchant.requestAccount(), "alice01");

    EXPECT_EQ(merchant.confirm(prizes), MerchantRedemption::Confirmation::confirmed);
    EXPECT_EQ(ports.take(),
              std::vector<std::string>{"P 100011 兌換成功@以確認@" + kBranch + "@拿鐵兌換券"});
    EXPECT_FALSE(merchant.目前兌換中());
    // Until the pickup, a confirmed unit is only counted through the list of confirmations.
    EXPECT_EQ(latteStock().Quantity, 2) << "the stock goes down at the pickup";

    const PrizeTaken taken{"拿鐵兌換券", kBranch, kPlayer};
    // The pickup takes the stock from 2 to 1 and uses up the confirmation, which is why the same
    // notice is refused further down.
    ASSERT_TRUE(merchant.onPickup(taken, kDp, prizes));
    EXPECT_EQ(latteStock().Quantity, 1);
    EXPECT_EQ(merchant.商家被兌換的商品(), "拿鐵兌換券");
    EXPECT_EQ(ports.take(), std::vector<std::string>{"save 拿鐵兌換券=0@1@胡蘿蔔咖啡,"
                                                     "司康兌換券=0@-1@胡蘿蔔咖啡"})
        << "the whole stock, nothing announced";
    EXPECT_FALSE(merchant.onPickup(taken, kDp, prizes)) << "a second notice for one confirmation";
    EXPECT_EQ(latteStock().Quantity, 1);

    // The last unit, 1 to 0: one sold-out message on each channel.
    confirmed(latte(kOtherPlayer));
    ASSERT_TRUE(merchant.onPickup({"拿鐵兌換券", kBranch, kOtherPlayer}, kDp, prizes));
    EXPECT_EQ(latteStock().Quantity, 0);
    const std::string soldOut = "商家獎品庫存@拿鐵兌換券@售完@" + kBranch;
    const auto sent = ports.take();
    // Counted instead of compared as a whole list, so the order of the two channels is left open,
    // but a duplicate would still fail.
    EXPECT_EQ(std::count(sent.begin(), sent.end(), "P 100002 " + soldOut), 1);
    EXPECT_EQ(std::count(sent.begin(), sent.end(), "S " + soldOut), 1);
    // The save comes after the announcements and already holds the lowered stock. A stock of -1 is
    // written back unchanged.
    EXPECT_EQ(sent.back(), "save 拿鐵兌換券=0@0@胡蘿蔔咖啡,司康兌換券=0@-1@胡蘿蔔咖啡");
}

TEST_F(Merchant, PickupsNoConfirmationStandsBehindChangeNothing) {
    logIn();
    confirmed(latte());
    // Each entry differs from the confirmed prize, store and player in just one part, so all three
    // have to be compared.
    const PrizeTaken forged[] = {
        {"拿鐵兌換券", kBranch, kOtherPlayer},         // someone who was never confirmed
        {"司康兌換券", kBranch, kPlayer},              // another prize of the confirmed player
        {"拿鐵兌換券", "胡蘿蔔咖啡_台中店", kPlayer},  // the confirmed pair, at another branch
    };
    for (const PrizeTaken& taken : forged) {
        SCOPED_TRACE(taken.prize + " " + taken.store + " " + std::to_string(taken.poid));
        EXPECT_FALSE(merchant.onPickup(taken, kDp, prizes));
        EXPECT_EQ(latteStock().Quantity, 2);
        EXPECT_TRUE(ports.take().empty()) << "nothing saved or announced";
    }
    // The real pickup still succeeds, which shows that the refused notices did not use up the
    // confirmation.
    EXPECT_TRUE(merchant.onPickup({"拿鐵兌換券", kBranch, kPlayer}, kDp, prizes));
}

TEST_F(Merchant, AConfirmationBeyondTheStockIsRefusedAndTheStockNeverGoesBelowZero) {
    latteStock().Quantity = 1;
    logIn();
    ASSERT_TRUE(merchant.onRequest(latte(), prizes));
    latteStock().Quantity = 0;  // the stock screen took the last one meanwhile
    // The stock is checked again here, because it can change between the request appearing and the
    // merchant's answer. A refusal sends nothing, so the player hears only of the cancel that
    // follows.
    EXPECT_EQ(merchant.confirm(prizes), MerchantRedemption::Confirmation::refused);
    EXPECT_TRUE(merchant.目前兌換中()) << "still on screen, for the merchant to cancel";
    EXPECT_TRUE(ports.take().empty());
    EXPECT_TRUE(merchant.cancel());
    EXPECT_EQ(ports.take(),
              std::vector<std::string>{"P 100011 商家取消兌換@" + kBranch + "@拿鐵兌換券"});
    // The first cancel cleared the request, so the player cannot be told twice.
    EXPECT_FALSE(merchant.cancel());

    // Confirmed at 1, then edited down to 0 before the pickup: it stays at 0, unannounced.
    latteStock().Quantity = 1;
    confirmed(latte());
    // The pickup is still accepted and saved. No sold-out message follows, because the stock was
    // at 0 already and this pickup did not bring it down from 1.
    latteStock().Quantity = 0;
    ASSERT_TRUE(merchant.onPickup({"拿鐵兌換券", kBranch, kPlayer}, kDp, prizes));
    EXPECT_EQ(latteStock().Quantity, 0);
    EXPECT_EQ(ports.take(), std::vector<std::string>{"save 拿鐵兌換券=0@0@胡蘿蔔咖啡,"
                                                     "司康兌換券=0@-1@胡蘿蔔咖啡"});
}

TEST_F(Merchant, ANewRequestFromAPlayerDropsItsConfirmationThatWasNeverCollected) {
    latteStock().Quantity = 1;
    logIn();
    confirmed(latte());  // the player had stopped waiting: the confirmation goes unheard
    // The only unit is held for the first player's uncollected confirmation, so 1 - 1 = 0 is left
    // for anyone else.
    EXPECT_FALSE(merchant.onRequest(latte(kOtherPlayer), prizes)) << "the unit is promised";
    // Asking again drops the same player's old confirmation, which frees the unit for the new
    // request. Otherwise a player who missed the answer would block their own prize.
    ASSERT_TRUE(merchant.onRequest(latte(), prizes)) << "the same player asks again";
    EXPECT_TRUE(merchant.awaitingPickup().empty());
    // The new request is only on screen and not yet confirmed, so nothing backs a pickup at this
    // point.
    EXPECT_FALSE(merchant.onPickup({"拿鐵兌換券", kBranch, kPlayer}, kDp, prizes))
        << "the dropped confirmation";
}

}  // namespace
}  // namespace game
