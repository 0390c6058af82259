#include "platform/random/guid.h"

#include <gtest/gtest.h>

#include <regex>
#include <set>

#include "platform/random/entropy.h"

namespace platform::random {
namespace {

TEST(Guid, GeneratedTextIsVersion4LowerCaseAndUnique) {
    const std::regex form("^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$");
    std::set<std::string> seen;
    for (int i = 0; i < 2000; ++i) {
        const Guid guid = Guid::generate();
        const std::string text = guid.text();
        ASSERT_EQ(text.size(), 36u);
        ASSERT_TRUE(std::regex_match(text, form)) << text;
        EXPECT_EQ(guid.version(), 4);
        seen.insert(text);
    }
    EXPECT_EQ(seen.size(), 2000u);
    EXPECT_TRUE(isGuidText(newGuidText()));
}

TEST(Guid, ParseAcceptsBothCasesAndTheUnhyphenatedForm) {
    const auto lower = Guid::parse("0f1e2d3c-4b5a-4978-8695-a4b3c2d1e0ff");
    ASSERT_TRUE(lower);
    EXPECT_EQ(lower->text(), "0f1e2d3c-4b5a-4978-8695-a4b3c2d1e0ff");
    EXPECT_EQ(lower->bytes()[0], 0x0f);
    EXPECT_EQ(lower->bytes()[15], 0xff);
    EXPECT_EQ(Guid::parse("0F1E2D3C-4B5A-4978-8695-A4B3C2D1E0FF"), lower);
    EXPECT_EQ(Guid::parse("0f1e2d3c4b5a49788695a4b3c2d1e0ff"), lower);
    // The 36-character form is the text form; the bare digits are not.
    EXPECT_TRUE(isGuidText("0F1E2D3C-4B5A-4978-8695-A4B3C2D1E0FF"));
    EXPECT_FALSE(isGuidText("0f1e2d3c4b5a49788695a4b3c2d1e0ff"));
}

TEST(Guid, ParseRejectsMalformedText) {
    const char* bad[] = {
        "",
        "0f1e2d3c-4b5a-4978-8695-a4b3c2d1e0f",    // one digit short
        "0f1e2d3c-4b5a-4978-8695-a4b3c2d1e0fff",  // one digit long
        "0f1e2d3c4-b5a-4978-8695-a4b3c2d1e0ff",   // hyphen misplaced
        "0f1e2d3c-4b5a-4978-8695_a4b3c2d1e0ff",   // wrong separator
        "0g1e2d3c-4b5a-4978-8695-a4b3c2d1e0ff",   // not hex
        "{0f1e2d3c-4b5a-4978-8695-a4b3c2d1e0f}",  // braces
        " f1e2d3c-4b5a-4978-8695-a4b3c2d1e0ff",
        "0f1e2d3c4b5a49788695a4b3c2d1e0f-",
    };
    for (const char* text : bad) {
        EXPECT_EQ(Guid::parse(text), std::nullopt) << text;
        EXPECT_FALSE(isGuidText(text)) << text;
    }
}

TEST(Guid, NilGuid) {
    EXPECT_TRUE(Guid().isNil());
    EXPECT_EQ(Guid().text(), "00000000-0000-0000-0000-000000000000");
    EXPECT_FALSE(Guid::generate().isNil());
}

TEST(Entropy, FillsEveryByte) {
    // 64 zero bytes in a row from a working source has odds of 2^-512.
    const auto bytes = randomBytes(64);
    ASSERT_EQ(bytes.size(), 64u);
    EXPECT_NE(std::count(bytes.begin(), bytes.end(), 0), 64);
    EXPECT_NE(randomBytes(32), randomBytes(32));
}

}  // namespace
}  // namespace platform::random
