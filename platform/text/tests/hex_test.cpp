/*
 * Checks the hex helpers with tables of accepted and refused input and a round trip of every byte
 * value. The tables favour characters just outside the digit ranges and numbers on both sides of
 * the 32-bit limit. Each table loop prints the input with a failure, since all rows share one
 * source line.
 */
#include "platform/text/hex.h"

#include <gtest/gtest.h>

#include <vector>

namespace platform::text {
namespace {

using Bytes = std::vector<std::uint8_t>;

// '/' and ':' are the neighbours of 0-9, '`' and 'g' of a-f, '@' and 'G' of A-F, so a bound that
// is off by one fails here. '\xff' and '\xb0' are negative where char is signed, and '\xb0' is '0'
// with the top bit set.
TEST(Hex, DigitValueAcceptsBothCasesAndNothingBesideTheRanges) {
    const struct {
        char c;
        int value;
    } cases[] = {
        {'0', 0},  {'9', 9},  {'a', 10},  {'f', 15}, {'A', 10},    {'F', 15},
        {'/', -1}, {':', -1}, {'`', -1},  {'g', -1}, {'@', -1},    {'G', -1},
        {' ', -1}, {'x', -1}, {'\0', -1}, {'-', -1}, {'\xff', -1}, {'\xb0', -1},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(hexDigitValue(c.c), c.value) << "character " << static_cast<int>(c.c);
    }
}

TEST(Hex, EveryByteSurvivesTheRoundTripInBothCases) {
    Bytes all(256);
    for (int i = 0; i < 256; ++i) {
        all[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(i);
    }
    for (const HexCase letters : {HexCase::lower, HexCase::upper}) {
        const std::string text = bytesToHex(all, letters);
        // Two digits for each of 256 bytes; a wrong length ends the test before the comparison.
        ASSERT_EQ(text.size(), 512U);
        EXPECT_EQ(hexToBytes(text), all);
    }
}

TEST(Hex, WritesHighDigitFirstInTheAskedCase) {
    const Bytes bytes{0x00, 0x0f, 0xa0, 0xff, 0x5c};
    EXPECT_EQ(bytesToHex(bytes), "000fa0ff5c");
    EXPECT_EQ(bytesToHex(bytes, HexCase::upper), "000FA0FF5C");
    EXPECT_EQ(bytesToHex(Bytes{}), "");

    // Starting from "%" shows that appendHex keeps what the string already holds.
    std::string out = "%";
    appendHex(out, 0xe2, HexCase::upper);
    appendHex(out, 0x07);
    EXPECT_EQ(out, "%E207");
}

TEST(Hex, ReadsPairsAndRefusesAnythingElse) {
    const struct {
        const char* text;
        std::optional<Bytes> bytes;
    } cases[] = {
        {"", Bytes{}},          {"00", Bytes{0x00}},
        {"fF", Bytes{0xff}},    {"0aF9", Bytes{0x0a, 0xf9}},
        {"abc", std::nullopt},  {"0", std::nullopt},
        {"0g", std::nullopt},   {"g0", std::nullopt},
        {" 0", std::nullopt},   {"0f ", std::nullopt},
        {"0x0f", std::nullopt}, {"-1", std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(hexToBytes(c.text), c.bytes) << '"' << c.text << '"';
    }
}

// "0000ffffffff" has twelve digits and still fits, so the limit is on the value, not the length;
// "100000000" is the first number too large.
TEST(Hex, NumbersOfAtMost32Bits) {
    const struct {
        const char* text;
        std::optional<std::uint32_t> value;
    } cases[] = {
        {"0", 0U},
        {"0000000000000", 0U},
        {"7", 7U},
        {"aBc", 0xabcU},
        {"ffffffff", 0xffffffffU},
        {"0000ffffffff", 0xffffffffU},
        {"100000000", std::nullopt},
        {"fffffffff", std::nullopt},
        {"", std::nullopt},
        {"g", std::nullopt},
        {" 1", std::nullopt},
        {"1 ", std::nullopt},
        {"+1", std::nullopt},
        {"-1", std::nullopt},
        {"0x1", std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(hexToUint32(c.text), c.value) << '"' << c.text << '"';
    }
}

TEST(Hex, ByteOfTwoDigits) {
    EXPECT_EQ(hexByte('7', 'E'), 0x7e);
    EXPECT_EQ(hexByte('e', '7'), 0xe7);
    EXPECT_EQ(hexByte('7', 'x'), std::nullopt);
    EXPECT_EQ(hexByte('\0', '0'), std::nullopt);
}

TEST(Hex, DigitRuns) {
    EXPECT_TRUE(isHexDigits(""));
    EXPECT_TRUE(isHexDigits("0123456789abcdefABCDEF"));
    EXPECT_FALSE(isHexDigits("12 34"));
    EXPECT_FALSE(isHexDigits("abcdefg"));
    // The length is passed because a string_view made from the bare literal would end at the zero
    // byte and see only "00", which passes. The literal is split so that the last 0 does not
    // become part of the octal escape.
    EXPECT_FALSE(
        isHexDigits(std::string_view("00\0"
                                     "0",
                                     4)));
}

}  // namespace
}  // namespace platform::text
