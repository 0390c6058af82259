/*
 * Feeds marked-up strings to the rich text parser and compares the styled runs that come back,
 * then checks tag stripping and hex colours. The table rows share one test body, which parses each
 * text on top of the same base style. The rule behind many rows is that whatever is not a valid,
 * matching tag stays in the text as typed.
 */
#include "platform/engine/ui/rich_text.h"

#include <gtest/gtest.h>

#include "platform/engine/ui/color.h"

namespace platform::engine::ui {
namespace {

const TextStyle kBase{kWhite, 20, false, false};
const Color kRed{255, 0, 0, 255};
const Color kGreen{0, 0x80, 0, 255};

TextStyle with(Color color, int size = 20, bool bold = false) {
    return TextStyle{color, size, bold, false};
}

struct Case {
    const char* name;
    const char* text;
    // The whole list is compared, so a wrong split, order or style fails as well as wrong text.
    std::vector<TextRun> runs;
};

class RichTextCases : public ::testing::TestWithParam<Case> {};

TEST_P(RichTextCases, ParsesIntoStyledRuns) {
    const Case& c = GetParam();
    EXPECT_EQ(parseRichText(c.text, kBase), c.runs) << c.name;
}

// An opened style lasts until its own closing tag, and only the innermost open tag can be closed.
// In the wrong-tag row, size is innermost, so </color> is kept as text and b still has size 30. A
// tag that changes nothing makes no new run: white on the white base gives the single run "ab".
INSTANTIATE_TEST_SUITE_P(
    Tags, RichTextCases,
    ::testing::Values(
        Case{"plain", "庫存 3", {{"庫存 3", kBase}}}, Case{"empty", "", {}},
        Case{"colour",
             "a<color=#FF0000>red</color>b",
             {{"a", kBase}, {"red", with(kRed)}, {"b", kBase}}},
        Case{"lower-case hex", "<color=#ff0000>x</color>", {{"x", with(kRed)}}},
        Case{"colour with alpha",
             "<color=#00800080>x</color>",
             {{"x", TextStyle{Color{0, 0x80, 0, 0x80}, 20, false, false}}}},
        Case{"size", "<size=40>大</size>小", {{"大", with(kWhite, 40)}, {"小", kBase}}},
        Case{"nested restores outer style",
             "<color=#008000>g<size=30>G</size>g</color>",
             {{"g", with(kGreen)}, {"G", with(kGreen, 30)}, {"g", with(kGreen)}}},
        Case{"bold", "<b>B</b>", {{"B", with(kWhite, 20, true)}}},
        Case{"bad colour stays literal", "<color=red>x</color>", {{"<color=red>x</color>", kBase}}},
        Case{"short hex stays literal", "<color=#F00>x", {{"<color=#F00>x", kBase}}},
        Case{"bad size stays literal", "<size=0>x<size=1x>y", {{"<size=0>x<size=1x>y", kBase}}},
        Case{"closing the wrong tag stays literal",
             "<size=30>a</color>b</size>",
             {{"a</color>b", with(kWhite, 30)}}},
        Case{"closing with nothing open stays literal", "a</size>", {{"a</size>", kBase}}},
        Case{"unclosed tag runs to the end", "<color=#FF0000>rest", {{"rest", with(kRed)}}},
        Case{"lone angle brackets",
             "1 < 2 <color=#FF0000>>",
             {{"1 < 2 ", kBase}, {">", with(kRed)}}},
        Case{"unknown tag stays literal", "<u>x</u>", {{"<u>x</u>", kBase}}},
        Case{"line breaks kept", "\n第一\n第二", {{"\n第一\n第二", kBase}}},
        Case{"neighbouring equal styles merge", "<color=#FFFFFF>a</color>b", {{"ab", kBase}}}),
    [](const ::testing::TestParamInfo<Case>& param) {
        // gtest accepts only letters, digits and underscores here, so "lower-case hex" becomes
        // "lower_case_hex". Row names must still differ after this replacement.
        std::string name = param.param.name;
        for (char& c : name) {
            // The cast matters because isalnum() is undefined for negative char values.
            if (!std::isalnum(static_cast<unsigned char>(c))) {
                c = '_';
            }
        }
        return name;
    });

// Matched tags vanish, but the stray </b> closes nothing and therefore remains visible.
TEST(RichText, StripKeepsWhatAReaderSees) {
    EXPECT_EQ(stripRichText("<color=#FF0000>售完</color> <size=12>x</size></b>"), "售完 x</b>");
}

// Six digits imply alpha 255, and toHex() writes upper case with the alpha included. The rejected
// strings cover a missing #, wrong lengths and a digit outside the hex range.
TEST(Color, HexRoundTripAndRejects) {
    EXPECT_EQ(Color::fromHex("#12AbEF")->toHex(), "#12ABEFFF");
    EXPECT_EQ(Color::fromHex("#12ABEF34")->a, 0x34);
    for (const char* bad : {"", "#", "12ABEF", "#12ABE", "#12ABEG", "#12ABEF3"}) {
        EXPECT_FALSE(Color::fromHex(bad).has_value()) << bad;
    }
}

}  // namespace
}  // namespace platform::engine::ui
