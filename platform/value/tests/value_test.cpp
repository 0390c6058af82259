/*
 * Fixes the behaviour of Value and Table that readers of nested records lean on: kinds are not
 * converted, a table keeps insertion order, a missing key can be told from a key holding an absent
 * value, and copies share nothing. The nested, copy and equality tests use one sample record,
 * built afresh by each call so that a change in one place cannot reach another.
 */
#include "platform/value/value.h"

#include <gtest/gtest.h>

#include <string>

namespace platform {
namespace {

// An item-instance-shaped record, as item reads hand it to the game.
Value sampleRecord() {
    // attr is filled first and then moved into the record. The absent values under stamp and now
    // matter to the tests: those keys exist but hold nothing, unlike keys that are missing.
    Table attr;
    attr.set("hp", Table{{"name", "hp"}, {"value", "120"}, {"stamp", "2026/01/02 03:04:05"}});
    attr.set("胡蘿蔔", Table{{"name", "胡蘿蔔"}, {"value", "7"}, {"stamp", Value()}});
    Table record{{"iguid", "class-guid"}, {"id", "42"}, {"now", Value()}};
    record.set("attr", std::move(attr));
    return record;
}

TEST(Value, KindsAndCheckedAccess) {
    struct Case {
        Value value;
        Value::Kind kind;
    };
    const Case cases[] = {
        {Value(), Value::Kind::absent},
        {Value(nullptr), Value::Kind::absent},
        {Value("text"), Value::Kind::string},
        {Value(std::int32_t{-5}), Value::Kind::int32},
        {Value(2.5), Value::Kind::floating},
        {Value(Table{}), Value::Kind::table},
        {Value(List{Value(1)}), Value::Kind::list},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.value.kind(), c.kind) << c.value.debugText();
    }
    EXPECT_EQ(Value("text").string(), "text");
    EXPECT_EQ(Value(-5).int32(), -5);
    EXPECT_DOUBLE_EQ(Value(2.5).floating(), 2.5);
    EXPECT_EQ(Value(List{Value(1), Value(2)}).list().size(), 2u);
}

TEST(Value, WrongKindThrowsNamingBothKinds) {
    // Written as try and catch because the message itself is checked; FAIL() covers the case that
    // nothing is thrown.
    try {
        (void)Value("12").int32();
        FAIL() << "no exception";
    } catch (const ValueKindError& e) {
        EXPECT_STREQ(e.what(), "expected a value of kind int32, found one of kind string");
    }
    // Not even close kinds convert: 1.0 is no int32, and an absent value is no empty string.
    EXPECT_THROW((void)Value().string(), ValueKindError);
    EXPECT_THROW((void)Value(1).table(), ValueKindError);
    EXPECT_THROW((void)Value(1.0).int32(), ValueKindError);
    EXPECT_THROW((void)Value(Table{}).list(), ValueKindError);
}

TEST(Value, TryAccessorsAreEmptyOnAnotherKind) {
    // Text that looks like a number is still a string, so tryInt32() is empty for it.
    const Value text("7");
    EXPECT_EQ(text.tryString(), std::optional<std::string_view>("7"));
    EXPECT_EQ(text.tryInt32(), std::nullopt);
    EXPECT_EQ(text.tryFloat(), std::nullopt);
    EXPECT_EQ(text.tryTable(), nullptr);
    EXPECT_EQ(text.tryList(), nullptr);
    EXPECT_EQ(Value(7).tryInt32(), std::optional<std::int32_t>(7));
}

TEST(Table, KeepsInsertionOrderAcrossSetReplaceAndErase) {
    Table table;
    EXPECT_TRUE(table.set("zeta", 1));
    EXPECT_TRUE(table.set("alpha", 2));
    EXPECT_TRUE(table.set("帳號", "someone"));
    EXPECT_FALSE(table.set("zeta", 10));  // replaced in place, keeps its position
    EXPECT_EQ(table.keys(), (std::vector<std::string>{"zeta", "alpha", "帳號"}));
    EXPECT_EQ(table.at("zeta"), Value(10));

    EXPECT_TRUE(table.erase("alpha"));
    EXPECT_FALSE(table.erase("alpha"));
    // operator[] appends a missing key with an absent value, which the assignment then fills.
    table["mid"] = "appended";
    EXPECT_EQ(table.keys(), (std::vector<std::string>{"zeta", "帳號", "mid"}));
}

TEST(Table, InsertKeepsTheFirstValueOfAKey) {
    Table attr;
    EXPECT_TRUE(attr.insert("hp", "first"));
    // Unlike set(), insert() leaves an existing entry alone and reports false.
    EXPECT_FALSE(attr.insert("hp", "second"));
    EXPECT_EQ(attr.at("hp").string(), "first");
    EXPECT_EQ(attr.size(), 1u);
}

TEST(Table, MissingKeyVersusKeyWithAbsentValue) {
    Table table{{"now", Value()}};
    EXPECT_TRUE(table.contains("now"));
    EXPECT_TRUE(table.at("now").isAbsent());
    EXPECT_FALSE(table.contains("expire"));
    // find() answers a missing key with a null pointer where at() throws, and the exception text
    // must name the key.
    EXPECT_EQ(table.find("expire"), nullptr);
    try {
        (void)table.at("expire");
        FAIL() << "no exception";
    } catch (const std::out_of_range& e) {
        EXPECT_NE(std::string(e.what()).find("expire"), std::string::npos);
    }
}

TEST(Value, NestedTablesReadThroughIndexing) {
    const Value record = sampleRecord();
    EXPECT_EQ(record["attr"]["hp"]["value"].string(), "120");
    EXPECT_EQ(record["attr"]["胡蘿蔔"]["value"].string(), "7");
    EXPECT_TRUE(record["attr"]["胡蘿蔔"]["stamp"].isAbsent());
    // Missing keys and indexing into a non-table both give absent, never throw.
    EXPECT_TRUE(record["attr"]["missing"]["value"].isAbsent());
    // id holds a string, so indexing it behaves like a missing key.
    EXPECT_TRUE(record["id"]["deeper"].isAbsent());
}

TEST(Value, CopiesAreDeep) {
    Value original = sampleRecord();
    Value copy = original;
    // Goes through table() at each level, since indexing a Value directly gives a read-only
    // reference.
    copy.table()["attr"].table()["hp"].table().set("value", "1");
    EXPECT_EQ(original["attr"]["hp"]["value"].string(), "120");
    EXPECT_EQ(copy["attr"]["hp"]["value"].string(), "1");
    EXPECT_NE(original, copy);

    // Assigning a value from inside itself must not read freed memory.
    Value self = sampleRecord();
    self = self["attr"];
    EXPECT_EQ(self["hp"]["value"].string(), "120");
}

TEST(Value, Equality) {
    EXPECT_EQ(Value(), Value());
    EXPECT_EQ(Value("a"), Value(std::string("a")));
    EXPECT_NE(Value(1), Value(1.0));  // kinds differ
    EXPECT_NE(Value("1"), Value(1));
    EXPECT_NE(Value(), Value(""));
    EXPECT_EQ(Value(List{Value(1), Value("x")}), Value(List{Value(1), Value("x")}));
    EXPECT_NE(Value(List{Value(1), Value("x")}), Value(List{Value("x"), Value(1)}));
    // Tables compare entries, not their order.
    EXPECT_EQ(Value(Table{{"a", 1}, {"b", 2}}), Value(Table{{"b", 2}, {"a", 1}}));
    EXPECT_NE(Value(Table{{"a", 1}}), Value(Table{{"a", 1}, {"b", 2}}));
    EXPECT_NE(Value(Table{{"a", 1}}), Value(Table{{"a", 2}}));
    EXPECT_EQ(sampleRecord(), sampleRecord());
}

TEST(Value, DebugTextIsJsonLikeInInsertionOrder) {
    // The entries cover one case each: a whole number of float kind keeps its .0, quote and
    // newline are escaped, absent prints as null.
    Table table{{"z", 1}, {"a", 2.0}, {"s", "q\"uote\n"}, {"none", Value()}};
    table.set("list", List{Value(1.5), Value(Table{}), Value(List{})});
    EXPECT_EQ(Value(table).debugText(),
              R"({"z": 1, "a": 2.0, "s": "q\"uote\n", "none": null, "list": [1.5, {}, []]})");
    EXPECT_EQ(Value("獎品").debugText(), "\"獎品\"");
    // Written as a subtraction because 2147483648 does not fit into a 32-bit int; the literal with
    // a minus sign would have a wider type.
    EXPECT_EQ(Value(-2147483647 - 1).debugText(), "-2147483648");
}

}  // namespace
}  // namespace platform
