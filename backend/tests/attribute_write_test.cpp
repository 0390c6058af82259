/*
 * Checks how decodeAttributeWrite turns a name field, a value field and a check value into a list
 * of name and value pairs or an error number. Each test builds the two fields as one of the two
 * transports would deliver them, computes the check value over the plain value, and looks at the
 * decoded pairs or the error. The decoder is never told which transport was used, so it has to
 * work that out from the fields and the check value. The tests share nothing but the two constant
 * keys.
 */
#include "backend/webapi/attribute_write.h"

#include <gtest/gtest.h>

#include "backend/codec/codec.h"

namespace cloudd::webapi {
namespace {

using codec::percentEncode;

// The keys that enclose the value in the check value. Each call passes the same pair to the
// decoder, so a mismatch comes from the value or from a digest made with other keys.
const std::string kAk3 = "0a1b2c3d";
const std::string kAk4oct = "1234567";

// The digest covers the plain value, before any escaping and with its separators; the name takes
// no part in it.
std::string av(const std::string& value) {
    return codec::md5HexUpper(kAk3 + value + kAk4oct);
}

// The fields as the form decoding leaves them: direct E(E(name)) / E(value) decoded
// once; through the pump one escape more on each.
struct Fields {
    std::string name;
    std::string value;
};
Fields directFields(const std::string& name, const std::string& value) {
    return {percentEncode(name), value};
}
// Both fields carry exactly one escape more than in directFields, so the value "c%d" arrives as
// "c%25d" here and unchanged there.
Fields pumpFields(const std::string& name, const std::string& value) {
    return {percentEncode(percentEncode(name)), percentEncode(value)};
}

// The pair "x" and "%41" shows why the check value matters: sent directly, the value could also be
// read as a pumped "A", and only the digest over "%41" rules that out.
TEST(AttributeWrite, EitherEncodingYieldsTheWrittenText) {
    // The literals with \x1e are split because a hex escape takes in every hex digit that follows,
    // so "\x1eb" would not be a separator and a letter.
    const std::vector<std::pair<std::string, std::string>> cases{
        {"胡蘿蔔", "12"},
        {"Level", "3"},
        {"a%b", "c%d"},
        {"%E8%83%A1", "1@"},
        {"x", "%41"},
        {"名", "5@3@店_分店"},
        {"~-._", "~-._"},
        {"a\x1e"
         "b",
         "1\x1e"
         "2"},
    };
    for (const auto& [name, value] : cases) {
        for (bool pump : {false, true}) {
            Fields f = pump ? pumpFields(name, value) : directFields(name, value);
            auto result = decodeAttributeWrite(f.name, f.value, av(value), kAk3, kAk4oct);
            ASSERT_TRUE(result.write) << name << (pump ? " pump" : " direct");
            // The pairs are joined again with the separator so that one comparison serves single
            // and joined writes. This relies on no case starting with an empty part, whose
            // separator would be dropped.
            std::string joinedName, joinedValue;
            for (const auto& [n, v] : result.write->attributes) {
                joinedName += (joinedName.empty() ? "" : "\x1e") + n;
                joinedValue += (joinedValue.empty() ? "" : "\x1e") + v;
            }
            EXPECT_EQ(joinedName, name) << (pump ? "pump" : "direct");
            EXPECT_EQ(joinedValue, value) << (pump ? "pump" : "direct");
        }
    }
}

TEST(AttributeWrite, ANameThatReadsAsAnEscapeSettlesAnUnreservedValue) {
    // The direct write of the name "%E8%83%A1" with the value "1" and the pumped write of
    // the name "胡" with the same value arrive as the same fields; the pumped reading
    // wins, since the game's own transport is the pump.
    Fields direct = directFields("%E8%83%A1", "1");
    Fields pumped = pumpFields("胡", "1");
    // "胡" is E8 83 A1 in UTF-8, so its first escaping gives the other name's text and the second
    // gives equal fields. "1" needs no escape, so the digest fits both readings.
    ASSERT_EQ(direct.name, pumped.name);
    ASSERT_EQ(direct.value, pumped.value);
    auto result = decodeAttributeWrite(pumped.name, pumped.value, av("1"), kAk3, kAk4oct);
    ASSERT_TRUE(result.write);
    EXPECT_EQ(result.write->attributes.at(0).first, "胡");
}

TEST(AttributeWrite, CheckValueMustCoverTheValue) {
    Fields f = directFields("XP", "500");
    EXPECT_EQ(decodeAttributeWrite(f.name, f.value, av("5"), kAk3, kAk4oct).error,
              ErrorNumber::checkValueMismatch);
    EXPECT_EQ(decodeAttributeWrite(f.name, f.value, "not-hex", kAk3, kAk4oct).error,
              ErrorNumber::checkValueMismatch);
    // Made with other keys.
    EXPECT_FALSE(
        decodeAttributeWrite(f.name, f.value, codec::md5HexUpper("x500y"), kAk3, kAk4oct).write);
    // Lower-case hex is the same value.
    std::string lower = av("500");
    for (char& c : lower)
        c = static_cast<char>(std::tolower(c));
    EXPECT_TRUE(decodeAttributeWrite(f.name, f.value, lower, kAk3, kAk4oct).write);
}

// Every check value here is correct for its value, so each refusal comes from the content or the
// number of parts.
TEST(AttributeWrite, RefusesWhatCannotBeStored) {
    struct Case {
        std::string name;
        std::string value;
        ErrorNumber error;
    };
    const std::vector<Case> cases{
        {"", "1", ErrorNumber::invalidAttribute},
        {"a", "\x07", ErrorNumber::invalidAttribute},
        // One bad pair refuses the whole joined write.
        {"a\x1e"
         "b",
         "1\x1e"
         "\x07",
         ErrorNumber::invalidAttribute},
        {"a\x1e"
         "\x1e"
         "c",
         "1\x1e"
         "2\x1e" +
             std::string(5000, '9'),
         ErrorNumber::invalidAttribute},
        {std::string(300, 'n'), "1", ErrorNumber::invalidAttribute},
        {"a\x1e"
         "b",
         "1", ErrorNumber::attributeCountMismatch},
    };
    for (const auto& c : cases) {
        Fields f = directFields(c.name, c.value);
        auto result = decodeAttributeWrite(f.name, f.value, av(c.value), kAk3, kAk4oct);
        EXPECT_FALSE(result.write);
        // Only ten characters of the name are printed, which keeps the 300-letter case readable in
        // a failure.
        EXPECT_EQ(result.error, c.error) << c.name.substr(0, 10);
    }
}

TEST(AttributeWrite, AJoinedWriteIsAppliedPairByPairInOrder) {
    // What a write of several slots stores: nameless slots are passed over, a name that
    // comes again keeps its later value.
    struct Case {
        std::string name;
        std::string value;
        // Expected pairs in order: a repeated name keeps its first place, so a, b, a with 1, 2, 3
        // gives a=3 and then b=2.
        store::NamedValues stored;
    };
    const std::string sep = "\x1e";
    // The "獎" case has ten slots, of which only the first and fourth are named. Nine separators
    // alone make ten nameless slots, and that write is accepted with an empty list, unlike a
    // single empty name, which is refused.
    const std::vector<Case> cases{
        {"a" + sep, "1" + sep + "2", {{"a", "1"}}},
        {sep + "b", "1" + sep + "2", {{"b", "2"}}},
        {"a" + sep + "a", "1" + sep + "2", {{"a", "2"}}},
        {"a" + sep + "b" + sep + "a", "1" + sep + "2" + sep + "3", {{"a", "3"}, {"b", "2"}}},
        {"獎" + sep + sep + "獎" + sep + sep + sep + sep + sep + sep + sep,
         "1@5@店" + sep + sep + "2@5@店" + sep + sep + sep + sep + sep + sep + sep,
         {{"獎", "2@5@店"}}},
        {std::string(9, '\x1e'), std::string(9, '\x1e'), {}},
    };
    for (const auto& c : cases) {
        for (bool pump : {false, true}) {
            Fields f = pump ? pumpFields(c.name, c.value) : directFields(c.name, c.value);
            auto result = decodeAttributeWrite(f.name, f.value, av(c.value), kAk3, kAk4oct);
            ASSERT_TRUE(result.write) << c.value << (pump ? " pump" : " direct");
            EXPECT_EQ(result.write->attributes, c.stored)
                << c.value << (pump ? " pump" : " direct");
        }
    }
}

}  // namespace
}  // namespace cloudd::webapi
