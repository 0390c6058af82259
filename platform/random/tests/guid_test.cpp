/*
 * Checks GUID generation, parsing and formatting against each other and against an independent
 * text checker, which has its own test so that a lax checker cannot hide a bad generator. Fixed
 * samples pin the byte order and the accepted spellings. The entropy source is tested only for
 * properties that random output has with overwhelming probability.
 */
#include "platform/random/guid.h"

#include <gtest/gtest.h>

#include <set>

#include "platform/random/entropy.h"

namespace platform::random {
namespace {

// The version-4 text form: lower-case hex, hyphens at 8, 13, 18, 23, a '4' at 14
// and one of 8, 9, a, b at 19.
bool isVersion4Text(const std::string& text) {
    // Must come first: the last line indexes positions 14 and 19 directly.
    if (text.size() != 36) {
        return false;
    }
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        const bool hyphen = i == 8 || i == 13 || i == 18 || i == 23;
        // Comparing the two flags catches both a missing hyphen and a stray one in a single test.
        if (hyphen != (c == '-')) {
            return false;
        }
        if (!hyphen && !((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) {
            return false;
        }
    }
    return text[14] == '4' && std::string_view("89ab").find(text[19]) != std::string_view::npos;
}

TEST(Guid, GeneratedTextIsVersion4LowerCaseAndUnique) {
    std::set<std::string> seen;
    // With 122 random bits, a repeat among 2000 GUIDs is practically impossible, so a smaller set
    // means the source is repeating itself.
    for (int i = 0; i < 2000; ++i) {
        const Guid guid = Guid::generate();
        const std::string text = guid.text();
        ASSERT_TRUE(isVersion4Text(text)) << text;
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
    // The first and last bytes show that text order is array order, with the first digit of each
    // pair in the high half.
    EXPECT_EQ(lower->bytes()[0], 0x0f);
    EXPECT_EQ(lower->bytes()[15], 0xff);
    // Equality compares the 16 bytes, so letter case and hyphens in the input leave no trace.
    EXPECT_EQ(Guid::parse("0F1E2D3C-4B5A-4978-8695-A4B3C2D1E0FF"), lower);
    EXPECT_EQ(Guid::parse("0f1e2d3c4b5a49788695a4b3c2d1e0ff"), lower);
    // The 36-character form is the text form; the bare digits are not.
    EXPECT_TRUE(isGuidText("0F1E2D3C-4B5A-4978-8695-A4B3C2D1E0FF"));
    EXPECT_FALSE(isGuidText("0f1e2d3c4b5a49788695a4b3c2d1e0ff"));
}

TEST(Guid, ParseRejectsMalformedText) {
    // The cases fail at different points. The short, long and braced texts have 35 or 37
    // characters and fail on length; the others have an accepted length and fail on a character.
    // The last has 32 characters, where a hyphen is not allowed at any position.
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

TEST(Guid, Version4CheckerRejectsOtherForms) {
    EXPECT_TRUE(isVersion4Text("0f1e2d3c-4b5a-4978-8695-a4b3c2d1e0ff"));
    EXPECT_FALSE(isVersion4Text("0f1e2d3c-4b5a-3978-8695-a4b3c2d1e0ff"));  // version 3
    // The digit c is binary 1100, so its top two bits are 11 instead of the required 10.
    EXPECT_FALSE(isVersion4Text("0f1e2d3c-4b5a-4978-c695-a4b3c2d1e0ff"));  // variant
    EXPECT_FALSE(isVersion4Text("0F1E2D3C-4B5A-4978-8695-A4B3C2D1E0FF"));  // upper case
}

TEST(Guid, NilGuid) {
    EXPECT_TRUE(Guid().isNil());
    EXPECT_EQ(Guid().text(), "00000000-0000-0000-0000-000000000000");
    // Cannot fail by chance: the version stamp makes byte 6 at least 0x40.
    EXPECT_FALSE(Guid::generate().isNil());
}

TEST(Entropy, FillsEveryByte) {
    // 64 zero bytes in a row from a working source has odds of 2^-512.
    const auto bytes = randomBytes(64);
    ASSERT_EQ(bytes.size(), 64u);
    EXPECT_NE(std::count(bytes.begin(), bytes.end(), 0), 64);
    // Two separate calls must differ, which a source that restarts from the same state would fail.
    EXPECT_NE(randomBytes(32), randomBytes(32));
}

}  // namespace
}  // namespace platform::random
