// What the DP reads from a message, and the texts it writes.

#include "dp/protocol.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace dp {
namespace {

TEST(Protocol, EveryRequestIsReadWithItsFields) {
    const auto ask = parseIncoming("getDP@100004%bob02");
    ASSERT_TRUE(ask);
    const auto& a = std::get<AskForDp>(*ask);
    EXPECT_EQ(a.poid, 100004u);
    EXPECT_EQ(a.userid, "bob02");

    const auto login = parseIncoming("商家登入@胡蘿蔔咖啡_台北店@已登入@100007");
    ASSERT_TRUE(login);
    EXPECT_EQ(std::get<MerchantLogin>(*login).store, "胡蘿蔔咖啡_台北店");
    EXPECT_EQ(std::get<MerchantLogin>(*login).poid, 100007u);

    const auto stock = parseIncoming("商家獎品庫存@拿鐵兌換券@售完@胡蘿蔔咖啡_台中店");
    ASSERT_TRUE(stock);
    EXPECT_EQ(std::get<StockState>(*stock),
              (StockState{"拿鐵兌換券", StockStatus::soldOut, "胡蘿蔔咖啡_台中店"}));
    const auto redeemable = parseIncoming("商家獎品庫存@書籤@可兌換@河岸書店");
    ASSERT_TRUE(redeemable);
    EXPECT_EQ(std::get<StockState>(*redeemable).status, StockStatus::redeemable);

    // The user id directly followed by "exit"; a user id may itself end in "exit".
    const auto exit = parseIncoming("bob02exit@我的poid");
    ASSERT_TRUE(exit);
    EXPECT_EQ(std::get<DeviceExit>(*exit).userid, "bob02");
    const auto exitExit = parseIncoming("exitexit@我的poid");
    ASSERT_TRUE(exitExit);
    EXPECT_EQ(std::get<DeviceExit>(*exitExit).userid, "exit");

    ASSERT_TRUE(parseIncoming("中央伺服器已關閉"));
    EXPECT_TRUE(std::holds_alternative<ClosedNoticeHeard>(*parseIncoming("中央伺服器已關閉")));
}

TEST(Protocol, MalformedMessagesAndTheDpsOwnTextsAreNotRequests) {
    const std::vector<std::string> ignored{
        "",
        "getDP",
        "getDP@",
        "getDP@100004",                      // no "%"
        "getDP@100004%",                     // empty user id
        "getDP@%bob02",                      // empty player id
        "getDP@0%bob02",                     // player id 0
        "getDP@4294967296%bob02",            // past uint32
        "getDP@-5%bob02",                    // signed
        "getDP@+5%bob02",                    // signed
        "getDP@ 5%bob02",                    // space
        "getDP@0x10%bob02",                  // not decimal
        "getDP@12a%bob02",                   // trailing letter
        "getDP@100004%bob02%x",              // three parts
        "getDP@100004%bob02@",               // three fields
        "getdp@100004%bob02",                // keyword case
        "商家登入@河岸書店@已登入",          // three fields
        "商家登入@河岸書店@已登入@100007@",  // five fields
        "商家登入@@已登入@100007",           // empty store
        "商家登入@河岸書店@已登出@100007",   // not "已登入"
        "商家登入@河岸書店@已登入@0",
        "商家登入@河岸書店@已登入@abc",
        "商家獎品庫存@書籤@售完",             // three fields
        "商家獎品庫存@書籤@售完@河岸書店@x",  // five fields
        "商家獎品庫存@書籤@缺貨@河岸書店",    // unknown status
        "商家獎品庫存@@售完@河岸書店",        // empty prize
        "商家獎品庫存@書籤@售完@",            // empty store
        "exit@我的poid",                      // empty user id
        "bob02exit@100004",                   // not the text "我的poid"
        "bob02exit@我的poid@",
        "bob02Exit@我的poid",
        "bob02@我的poid",
        "中央伺服器已關閉@",
        "exitDP@",                // every device's close-time scene message
        "dp@100002%centraldp%1",  // what the DP sends
        "商家poid@河岸書店@100007",
        "[100004] hello",
    };
    for (const std::string& text : ignored) {
        EXPECT_FALSE(parseIncoming(text)) << text;
    }
}

TEST(Protocol, PlayerIdsAreDecimalUint32AboveZero) {
    EXPECT_EQ(parsePoid("1"), 1u);
    EXPECT_EQ(parsePoid("4294967295"), 4294967295u);
    EXPECT_EQ(parsePoid("0004"), 4u);
    for (const char* bad : {"", "0", "4294967296", "99999999999999999999", "-1", "1.0", "1e3"}) {
        EXPECT_FALSE(parsePoid(bad)) << bad;
    }
}

TEST(Protocol, AnswersAreBuiltAsDevicesReadThem) {
    // Devices split the second field at "%" and need exactly three parts, the first
    // being the DP's player id.
    EXPECT_EQ(dpAnswer(100002, "centraldp", 7), "dp@100002%centraldp%7");
    EXPECT_EQ(merchantAnnouncement("胡蘿蔔咖啡_台北店", 100007),
              "商家poid@胡蘿蔔咖啡_台北店@100007");
    const StockState state{"蜂蜜蛋糕", StockStatus::soldOut, "木屋甜點"};
    EXPECT_EQ(stockMessage(state), "商家獎品庫存@蜂蜜蛋糕@售完@木屋甜點");
    // What the DP writes reads back as what the merchant sent.
    const auto again = parseIncoming(stockMessage(state));
    ASSERT_TRUE(again);
    EXPECT_EQ(std::get<StockState>(*again), state);
}

}  // namespace
}  // namespace dp
