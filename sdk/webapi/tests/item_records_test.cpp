// The item list replies read into records without a server, and the scan variants the
// calls share: a visitor ending the scan early, and the code of a reply without result.

#include "sdk/webapi/detail/item_records.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "sdk/webapi/cloud_system.h"
#include "sdk/webapi/detail/reply_scan.h"
#include "sdk/webapi/detail/request_step.h"
#include "sdk/webapi/server_time.h"

namespace cloud::detail {
namespace {

using platform::List;
using platform::Table;
using platform::Value;
using platform::net::xml::XmlReader;

// Builds the record expected in the instance shape, so a case names just what differs. Value()
// stands for absent: a key whose attribute is missing is still expected in the table, with an
// absent value, and attr is a table even when no attribute element follows the item.
Value instance(Value iguid, Value now, Table attributes = {}) {
    return Value(Table{{"iguid", std::move(iguid)},
                       {"id", Value()},
                       {"name", Value()},
                       {"now", std::move(now)},
                       {"expire", Value()},
                       {"attr", Value(std::move(attributes))}});
}

// One reply and what must come out of it. Records and retErr go together: with records the code
// stays at its start value 0, and without them it is the number of the err element.
struct RecordsCase {
    const char* name;
    const char* reply;
    ItemRecordShape shape;
    std::optional<Value> records;  // absent: the reply has an `err`
    std::int32_t retErr = 0;
};

class ItemRecords : public ::testing::TestWithParam<RecordsCase> {};

TEST_P(ItemRecords, ReadTheWholeReply) {
    const RecordsCase& c = GetParam();
    XmlReader reader(c.reply);
    std::int32_t retErr = 0;
    const Value result = readItemRecords(reader, c.shape, retErr);
    if (c.records) {
        // An empty list and an absent result differ: a reply without items must give List{}, and
        // just the err cases give an absent value.
        EXPECT_EQ(result, *c.records);
    } else {
        EXPECT_TRUE(result.isAbsent());
    }
    EXPECT_EQ(retErr, c.retErr);
}

// An item takes the time known when it is read: after t1 comes a server element without systime,
// which clears it, so b has none, and t3 arrives too late to matter. In the class shape " 7 "
// becomes the integer 7, price is left out, an attribute without a value is stored as absent, and
// of two attributes named b the first value "2" stays.
INSTANTIATE_TEST_SUITE_P(
    Cases, ItemRecords,
    ::testing::Values(
        RecordsCase{"AttributeBeforeAnyItemIsIgnored",
                    R"(<vant><attribute name="a" value="1"/><item iguid="x"/></vant>)",
                    ItemRecordShape::instance, Value(List{instance("x", Value())})},
        RecordsCase{"EachItemTakesTheTimeOfTheLatestServerElement",
                    R"(<v><server systime="t1"/><item iguid="a"/><server/><item iguid="b"/>
                       <server systime="t3"/></v>)",
                    ItemRecordShape::instance,
                    Value(List{instance("a", "t1"), instance("b", Value())})},
        RecordsCase{"AnErrorAfterRecordsDropsThem",
                    R"(<vant><item iguid="a"/><attribute name="n" value="1"/><err no="21"/>
                       <item iguid="b"/></vant>)",
                    ItemRecordShape::instance, std::nullopt, 21},
        RecordsCase{"NoItemIsAnEmptyList", R"(<vant><server systime="t"/></vant>)",
                    ItemRecordShape::itemClass, Value(List{})},
        RecordsCase{"ClassRecordsReadIntegersAndPlainAttributeValues",
                    R"(<vant><item iguid="K" type=" 7 " price="-"/><attribute name="a"/>
                       <attribute name="b" value="2"/><attribute name="b" value="3"/></vant>)",
                    ItemRecordShape::itemClass,
                    Value(List{Value(Table{{"iguid", "K"},
                                           {"name", Value()},
                                           {"desc", Value()},
                                           {"type", std::int32_t{7}},
                                           {"image", Value()},
                                           {"now", Value()},
                                           {"attr", Value(Table{{"a", Value()}, {"b", "2"}})}})})}),
    [](const auto& param) { return std::string(param.param.name); });

// Records already collected are not handed out when the rest of the reply turns out bad. The call
// throws instead, so a caller can't mistake half a list for a full one.
TEST(ItemRecordsMalformed, AReplyDamagedAfterItsRecordsFailsAsAWhole) {
    // The bodies are a tag cut off, an empty reply, plain text, an err whose number does not
    // parse, and an err numbered 0, which is refused because 0 is how retErr says there was no
    // error.
    for (const char* body : {R"(<vant><item iguid="a"/><attribute)", "", "not xml",
                             R"(<vant><item iguid="a"/><err no="x"/></vant>)",
                             R"(<vant><item iguid="a"/><err no="0"/></vant>)"}) {
        XmlReader reader(body);
        std::int32_t retErr = 0;
        EXPECT_THROW(readItemRecords(reader, ItemRecordShape::instance, retErr), WebRequestError)
            << body;
        // The code is left alone when the call throws, so the exception is the sole sign of the
        // failure.
        EXPECT_EQ(retErr, 0) << body;
    }
}

TEST(ReplyScanElements, TheVisitorEndsTheScanAndSeesTheScanSoFar) {
    CloudSystem::SetServerTime("before");
    // The tail is broken XML and holds a later server time: neither is looked at.
    XmlReader reader(R"(<v><server systime="t1"/><a/><server/><b n="2"/><c/>)"
                     R"(<server systime="t2"/><broken)");
    std::string seen;
    // The visitor gets the element and the scan as it stands at that moment. Returning false ends
    // the scan with End::result; returning true goes on to the next element.
    const ReplyScan scan =
        scanReplyElements(reader, [&](XmlReader& element, const ReplyScan& sofar) {
            seen += element.name() + "@" + sofar.serverTime.value_or("-") + " ";
            return element.name() != "b";
        });
    // The root is visited too, before a time is known, hence v@-. Server elements are taken by the
    // scan itself and not shown. The empty one clears t1 before b, and c is not reached because b
    // ended the scan.
    EXPECT_EQ(seen, "v@- a@t1 b@- ");
    EXPECT_EQ(scan.end, ReplyScan::End::result);
    // The reader still stands on the element that ended the scan, which lets a caller read its
    // attributes afterwards.
    EXPECT_EQ(reader.attribute("n"), "2");
    // The stored time went from "before" to t1 and was then cleared by the server element without
    // systime; t2 lies behind b.
    EXPECT_EQ(_ServerTime_::instance().ServerTime(), std::nullopt);
}

// An absent return means the result element was found. Otherwise the value is the code to report:
// the err number, or the one the caller passed for a missing result.
TEST(ReplyScanForResult, GivesTheErrorNumberOrTheCodeOfAMissingResult) {
    struct Case {
        const char* reply;
        std::optional<std::int32_t> failed;
    };
    // The err in the second reply comes before player and wins with 4002. In the third, playerx is
    // not player, since whole names are compared, so the passed -3 comes back.
    for (const Case& c :
         {Case{R"(<v><server systime="t"/><player ok="1"/></v>)", std::nullopt},
          Case{R"(<v><err no="4002"/><player/></v>)", 4002}, Case{R"(<v><playerx/></v>)", -3}}) {
        XmlReader reader(c.reply);
        EXPECT_EQ(scanForResult(reader, "player", -3), c.failed) << c.reply;
        if (!c.failed) {
            EXPECT_EQ(reader.attribute("ok"), "1");
        }
    }
}

}  // namespace
}  // namespace cloud::detail
