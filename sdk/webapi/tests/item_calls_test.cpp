// The item web calls against a scripted loopback server: the exact bodies and queries
// they send, the two record shapes they build from a reply, their result codes, and
// the joining of several attributes.

#include "sdk/webapi/item_calls.h"

#include <gtest/gtest.h>

#include "platform/net/testing/test_pki.h"
#include "sdk/core/cloud_game.h"
#include "sdk/core/tovrin_codec.h"
#include "sdk/testing/webapi_test_support.h"
#include "sdk/webapi/cloud_item.h"
#include "sdk/webapi/item.h"
#include "sdk/webapi/webapi.h"

namespace cloud {
namespace {

using platform::Table;
using platform::Value;

const webapi::ItemSession kSession{"83e6439b-98a2-496e-b699-f08124fb219e", "1", "ssn42",
                                   "0123456789abcdef0123456789abcdef0123456789abcdef"};

// The five item endpoints are set outright, so the calls go straight to the loopback paths.
// `server_` is constructed from `pki_` and must stay declared after it.
class ItemCalls : public ::testing::Test {
  protected:
    void SetUp() override {
        platform::net::tls::setExtraCaFile(pki_.caFile());
        _UWWW_::instance().setwebapidomain(server_.domain());
        _webapi_::updateEndpoints([&](EndpointTable& t) {
            t.URLGETPLAYERITEMSTATUS = server_.url("/gameservice/031-getplayeritemstatus");
            t.URLGETITEMDETAIL = server_.url("/gameservice/034-getitemdetail");
            t.URLADDPLAYERITEM = server_.url("/gameservice/033-addplayeritem");
            t.URLSETPLAYERITEMSTATUS = server_.url("/gameservice/032-setplayeritemstatus");
            t.URLDELETEPLAYERITEM = server_.url("/gameservice/035-deleteplayeritem");
        });
    }

    testing::WebApiStateReset reset_;
    platform::net::testing::TestPki pki_;
    testing::ScriptedServer server_{pki_};
};

// An attribute belongs to the `item` read before it, and `now` comes from the latest `server`
// element ahead of that item. The first record therefore gets 10:00:00 and the second 10:00:01.
// The second XP (value 6) and the attribute without a name are dropped.
TEST_F(ItemCalls, InstanceRecordsKeepTheirOwnAttributesAndTheFirstOfAName) {
    server_.reply(R"(<vant><server systime="2026-05-01 10:00:00"/>
        <item iguid="C1" itemid="11" name="record" exp="2099-01-01"/>
        <attribute name="XP" value="5" stamp="s1"/>
        <attribute name="XP" value="6" stamp="s2"/>
        <attribute value="nameless"/>
        <server systime="2026-05-01 10:00:01"/>
        <item iguid="C1" itemid="12"/>
        <attribute name="Level" value="3" stamp="s3"/></vant>)");
    std::int32_t retErr = 0;
    const Value list = webapi::GetItemInstance(kSession, std::string("C1"), false, retErr);
    ASSERT_TRUE(list.isList());
    ASSERT_EQ(list.list().size(), 2u);
    const Value& first = list.list()[0];
    EXPECT_EQ(first["id"], Value("11"));
    EXPECT_EQ(first["now"], Value("2026-05-01 10:00:00"));
    EXPECT_EQ(first["expire"], Value("2099-01-01"));
    EXPECT_EQ(first["attr"],
              Value(Table{{"XP", Value(Table{{"name", "XP"}, {"value", "5"}, {"stamp", "s1"}})}}));
    const Value& second = list.list()[1];
    EXPECT_EQ(second["now"], Value("2026-05-01 10:00:01"));
    // A text the reply lacks keeps its key with an absent value; checking the key first tells this
    // apart from a key that was never stored.
    EXPECT_TRUE(second.table().contains("name"));
    EXPECT_TRUE(second["name"].isAbsent());
    // XP from the first item must not carry over into the second record.
    EXPECT_EQ(second["attr"].table().keys(), std::vector<std::string>{"Level"});

    const auto request = server_.requests().back();
    EXPECT_EQ(request.method, "POST");
    const std::string& body = request.body;
    const std::string expectedStart =
        "gguid=83e6439b-98a2-496e-b699-f08124fb219e&srv=1&ssn=ssn42&ak=" + kSession.ak + "&av=";
    // `rfind` with position 0 matches only at the start, so this is a prefix test. It stops at
    // `av=` because the check value is not fixed here; the keys after it are searched for
    // separately.
    EXPECT_EQ(body.rfind(expectedStart, 0), 0u) << body;
    EXPECT_NE(body.find("&iguid=C1&autonew=false"), std::string::npos) << body;
    EXPECT_EQ(body.find("poid"), std::string::npos);
}

// The two kinds of missing data differ: `type` "x" and `price` "12.5" lose their keys, whereas
// `now`, with no `server` element in the reply, keeps its key and holds an absent value.
TEST_F(ItemCalls, ClassRecordsDropATypeOrPriceThatIsNoInteger) {
    server_.reply(
        R"(<vant><item iguid="K" name="n" description="d" type="x" price="12.5" image="i"/>
        <attribute name="a" value="1"/><attribute name="a" value="2"/></vant>)");
    std::int32_t retErr = 0;
    const Value list = webapi::GetItemClass(kSession, 0, std::string("K"), retErr);
    ASSERT_EQ(list.list().size(), 1u);
    const Value& record = list.list()[0];
    EXPECT_FALSE(record.table().contains("type"));
    EXPECT_FALSE(record.table().contains("price"));
    EXPECT_TRUE(record.table().contains("now"));
    EXPECT_TRUE(record["now"].isAbsent());
    // Class attributes are plain strings, not tables as in an instance record, and the first "a"
    // (1) wins over the second (2).
    EXPECT_EQ(record["attr"], Value(Table{{"a", "1"}}));
    // A status of 0 is still sent; it does not count as unset.
    EXPECT_NE(server_.requests().back().body.find("&status=0&iguid=K&srv=1"), std::string::npos);
}

// The creating call judges only `itemid`, the other two only `response`, which must be exactly
// "OK". So "ok" with id 77 succeeds for the first and gives 254 for the others, and a reply
// without `itemid` does the reverse. An error numbered 0 becomes -1, since 0 would read as
// success.
TEST_F(ItemCalls, ResultCodesOfTheNewSetAndDeleteCalls) {
    struct Case {
        const char* reply;
        unsigned status;
        std::int32_t newErr, setErr, deleteErr;
        const char* newResult;
        const char* setResult;
        const char* deleteResult;
    };
    const Case cases[] = {
        {R"(<vant><item itemid="77" response="OK"/></vant>)", 200, 0, 0, 0, "77", "1", "9"},
        {R"(<vant><item itemid="77" response="ok"/></vant>)", 200, 0, 254, 254, "77", "0", "0"},
        {R"(<vant><item response="OK"/></vant>)", 200, 254, 0, 0, "0", "1", "9"},
        {R"(<vant><server systime="t"/></vant>)", 200, 253, 253, 253, "0", "0", "0"},
        {R"(<vant><err no="21"/></vant>)", 200, 21, 21, 21, "0", "0", "0"},
        {R"(<vant><err no="0"/></vant>)", 200, -1, -1, -1, "0", "0", "0"},
        {"", 500, -1, -1, -1, "0", "0", "0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reply);
        server_.reply(c.reply, c.status);
        std::int32_t newErr = 0, setErr = 0, deleteErr = 0;
        EXPECT_EQ(webapi::NewItemInstance(kSession, "K", newErr), c.newResult);
        EXPECT_EQ(webapi::SetItemInstanceAttribute(kSession, "K", "9", "XP", "1", std::nullopt,
                                                   "ak3", "17", setErr),
                  c.setResult);
        // A successful delete returns the id it was given, 9, and not the 77 in the reply.
        EXPECT_EQ(webapi::DeleteItemInstance(kSession, "K", "9", deleteErr), c.deleteResult);
        EXPECT_EQ(newErr, c.newErr);
        EXPECT_EQ(setErr, c.setErr);
        EXPECT_EQ(deleteErr, c.deleteErr);
    }
    const auto requests = server_.requests();
    // Stops the test before the indexing below could run past the end. The first case sends
    // create, set and delete in that order, so 0 is the create request and 2 the delete.
    ASSERT_GE(requests.size(), 3u);
    EXPECT_EQ(requests[0].method, "GET");
    EXPECT_EQ(requests[0].target.rfind("/gameservice/033-addplayeritem?gguid=83e6439b-98a2-496e-"
                                       "b699-f08124fb219e&iguid=K&srv=1&ssn=ssn42&ak=",
                                       0),
              0u)
        << requests[0].target;
    EXPECT_EQ(requests[2].target.rfind("/gameservice/035-deleteplayeritem?gguid=", 0), 0u);
    EXPECT_NE(requests[2].target.find("&iguid=K&itemid=9&srv=1"), std::string::npos);
}

// The first character is E8 83 A1 in UTF-8: one escape gives `%E8%83%A1`, and the second turns
// each `%` into `%25`. The check value is taken over the raw value, here "a1b2c3d4" + "12" +
// "1234567".
TEST(ItemBodies, AnAttributeNameIsEscapedTwiceAndTheCheckValueCoversTheValue) {
    const std::string body = webapi::setAttributeBody(kSession, "K", "5", "胡蘿蔔", "12",
                                                      std::nullopt, "a1b2c3d4", "1234567");
    EXPECT_EQ(body,
              "gguid=83e6439b-98a2-496e-b699-f08124fb219e&iguid=K&itemid=5"
              "&attrname=%25E8%2583%25A1%25E8%2598%25BF%25E8%2594%2594&attrvalue=12"
              "&srv=1&ssn=ssn42&ak=" +
                  kSession.ak + "&av=" + _TovrinCodec_::ToMd5("a1b2c3d4121234567"));
    const std::string withSgr =
        webapi::setAttributeBody(kSession, "K", "5", "a", "b@c", std::string("1"), "x", "y");
    // The closing `&` proves the value was escaped once and ends there.
    EXPECT_NE(withSgr.find("&attrvalue=b%40c&"), std::string::npos) << withSgr;
    EXPECT_EQ(withSgr.substr(withSgr.size() - 6), "&SGR=1");
}

// Names and values are paired up to the shorter list: three names with two values give "A" and "B"
// only, and no names give two empty strings. An empty value still gets its separator, as in the
// last case.
TEST(ItemBodies, SeveralAttributesAreJoinedByTheRecordSeparator) {
    struct Case {
        std::vector<std::string> names, values;
        std::string name, value;
    };
    // The literals are split after `\x1E` because a hex escape takes in every hex digit that
    // follows, so a "B" or "2" right behind it would become part of the escape. "XP" needs no
    // split, as X is not a hex digit.
    const Case cases[] = {
        {{"A", "B", "C"},
         {"1", "2"},
         "A\x1E"
         "B",
         "1\x1E"
         "2"},
        {{"A"}, {"1", "2"}, "A", "1"},
        {{}, {"1"}, "", ""},
        {{"胡蘿蔔", "XP"}, {"3@4", ""}, "胡蘿蔔\x1EXP", "3@4\x1E"},
    };
    for (const Case& c : cases) {
        // Both outputs start with old text to show that they are replaced, even when there is
        // nothing to join.
        std::string name = "stale", value = "stale";
        CloudItem::FormatAttrString(c.names, c.values, name, value);
        EXPECT_EQ(name, c.name);
        EXPECT_EQ(value, c.value);
    }
    std::string name, value;
    CloudItem::FormatAttrString({"A", "B"}, {"1", "2"}, name, value);
    const std::string body =
        webapi::setAttributeBody(kSession, "K", "5", name, value, std::nullopt, "p", "q");
    // The separator follows the same escaping as other text: `%251E` in the name, escaped twice,
    // and `%1E` in the value, escaped once. The check value below covers the raw separator byte.
    EXPECT_NE(body.find("&attrname=A%251EB&attrvalue=1%1E2&"), std::string::npos) << body;
    EXPECT_NE(body.find("&av=" + _TovrinCodec_::ToMd5("p1\x1E"
                                                      "2q")),
              std::string::npos);
}

// A missing callback is refused with an exception at the call itself, not through an error code.
TEST(ItemService, TheReadingCallsNeedACallback) {
    auto game = std::make_shared<CloudGame>("u", "p", "g", std::vector<std::uint8_t>{});
    EXPECT_THROW(_Item_::GetItemInstance(game, "K", false, {}, {}), std::invalid_argument);
    EXPECT_THROW(_Item_::GetItemClass(game, 0, "K", {}, {}), std::invalid_argument);
    game->Dispose();
}

}  // namespace
}  // namespace cloud
