/*
 * Checks the two lower layers of reading a reply: turning attribute text into 32-bit integers, and
 * scanning a document for a result element. The number cases run each text through both the signed
 * and the unsigned parser. The scan cases give scanReply a reader and a name, then look at how the
 * scan ended and at the process-wide server time, which the scan updates as it passes server
 * elements. That time outlives a test, so the fixture sets it to a known value first.
 */
#include "sdk/webapi/detail/reply_scan.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

#include "sdk/webapi/cloud_system.h"
#include "sdk/webapi/detail/request_step.h"
#include "sdk/webapi/server_time.h"

namespace cloud::detail {
namespace {

using platform::net::xml::XmlReader;

// One text with its expected value for each parser. Both are held in 64 bits, wide enough for
// either range, so 4294967295 needs no cast.
struct IntCase {
    std::optional<std::string> text;
    std::optional<std::int64_t> int32;   // absent: refused
    std::optional<std::int64_t> uint32;  // absent: refused
};

class NumberParse : public ::testing::TestWithParam<IntCase> {};

TEST_P(NumberParse, ReadsDecimalIntegersAsTheServerWritesThem) {
    const IntCase& c = GetParam();
    if (c.int32) {
        EXPECT_EQ(parseInt32(c.text, "n"), *c.int32);
    } else {
        EXPECT_THROW(parseInt32(c.text, "n"), WebRequestError);
    }
    if (c.uint32) {
        EXPECT_EQ(parseUInt32(c.text, "n"), *c.uint32);
    } else {
        EXPECT_THROW(parseUInt32(c.text, "n"), WebRequestError);
    }
}

// Spaces around the number and one leading sign are accepted: " +7 " gives 7. The cases sit on the
// edges: 2147483648 is one too many for the signed parser but fits the unsigned one, and
// 4294967296 fits neither. A negative number is refused as unsigned, yet "-0" is 0 for both. Hex,
// trailing letters, empty and absent text throw.
INSTANTIATE_TEST_SUITE_P(
    Cases, NumberParse,
    ::testing::Values(
        IntCase{"12", 12, 12}, IntCase{" +7 ", 7, 7}, IntCase{"-5", -5, std::nullopt},
        IntCase{"-0", 0, 0}, IntCase{"2147483647", 2147483647, 2147483647},
        IntCase{"-2147483648", std::numeric_limits<std::int32_t>::min(), std::nullopt},
        IntCase{"2147483648", std::nullopt, 2147483648},
        IntCase{"4294967295", std::nullopt, 4294967295},
        IntCase{"4294967296", std::nullopt, std::nullopt},
        IntCase{"99999999999999999999", std::nullopt, std::nullopt},
        IntCase{"abc", std::nullopt, std::nullopt}, IntCase{"1x", std::nullopt, std::nullopt},
        IntCase{"1 2", std::nullopt, std::nullopt}, IntCase{"+-1", std::nullopt, std::nullopt},
        IntCase{"", std::nullopt, std::nullopt}, IntCase{"0x10", std::nullopt, std::nullopt},
        IntCase{std::nullopt, std::nullopt, std::nullopt}));

class ReplyScanTest : public ::testing::Test {
  protected:
    // A known start value tells a time left alone ("before") from one replaced or cleared.
    void SetUp() override { CloudSystem::SetServerTime("before"); }
};

TEST_F(ReplyScanTest, StopsAtTheResultAndNeverReadsWhatFollows) {
    // The tail is broken XML and holds a later server time: neither is looked at.
    XmlReader reader(R"(<vant><server systime="t1"/><x><connect srv="3"/></x>)"
                     R"(<server systime="t2"/><broken)");
    ReplyScan scan = scanReply(reader, "connect");
    EXPECT_EQ(scan.end, ReplyScan::End::result);
    EXPECT_EQ(reader.attribute("srv"), "3");
    EXPECT_EQ(scan.serverTime, "t1");
    EXPECT_EQ(_ServerTime_::instance().ServerTime(), "t1");
}

// The scan ends at channel, so a time written behind the result is not stored. The place of the
// server element in a reply matters.
TEST_F(ReplyScanTest, ServerElementAfterTheResultLeavesTheServerTime) {
    XmlReader reader(R"(<vant><channel poid="1"/><server systime="later"/></vant>)");
    EXPECT_EQ(scanReply(reader, "channel").end, ReplyScan::End::result);
    EXPECT_EQ(_ServerTime_::instance().ServerTime(), "before");
}

TEST_F(ReplyScanTest, EveryServerElementPassesItsTimeAndOneWithoutItClearsIt) {
    XmlReader reader(R"(<a><server systime="s1"/><server/><player/></a>)");
    ReplyScan scan = scanReply(reader, "player");
    EXPECT_TRUE(scan.sawServer);
    // The scan holds the latest state, not the last time seen: s1 is dropped when the empty server
    // element follows.
    EXPECT_EQ(scan.serverTime, std::nullopt);
    EXPECT_EQ(_ServerTime_::instance().ServerTime(), std::nullopt);
}

TEST_F(ReplyScanTest, ErrorElementEndsTheScanWithItsNumber) {
    XmlReader reader(R"(<vant><server systime="s"/><err no="4002"/><player/></vant>)");
    ReplyScan scan = scanReply(reader, "player");
    EXPECT_EQ(scan.end, ReplyScan::End::error);
    EXPECT_EQ(scan.errorNumber, 4002);
}

// An err counts at any depth and under any root name, and its number may be negative.
TEST_F(ReplyScanTest, ElementNamesCountWhateverTheRootAndNesting) {
    XmlReader reader(R"(<other><deep><deeper><err no="-7"/></deeper></deep></other>)");
    ReplyScan scan = scanReply(reader, "player");
    EXPECT_EQ(scan.end, ReplyScan::End::error);
    EXPECT_EQ(scan.errorNumber, -7);
}

TEST_F(ReplyScanTest, DocumentWithoutResultEndsAtItsEnd) {
    XmlReader reader(R"(<vant><server systime="s"/><playerx/></vant>)");
    // The name must match in full, so playerx is passed over. A complete document without the
    // result is no failure but an end of its own, which the caller turns into a code.
    EXPECT_EQ(scanReply(reader, "player").end, ReplyScan::End::endOfDocument);
}

// Broken XML throws, and so does an err without a usable number. An err numbered 0 is refused even
// when written " -0", which the integer parser reads as 0.
TEST_F(ReplyScanTest, MalformedRepliesFail) {
    for (const char* body : {"", "   ", "not xml", "<vant><server systime=\"s\"/>",
                             "<vant><err no=\"x\"/></vant>", "<vant><err/></vant>",
                             "<vant><err no=\"0\"/></vant>", "<vant><err no=\" -0\"/></vant>"}) {
        EXPECT_THROW(
            {
                XmlReader reader(body);
                scanReply(reader, "player");
            },
            WebRequestError)
            << body;
    }
}

}  // namespace
}  // namespace cloud::detail
