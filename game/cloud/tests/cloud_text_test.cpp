// The texts of the cloud record: fields at "@", decimal int32 values, weights, and the
// version as this build prints it.

#include "game/cloud/cloud_text.h"

#include <gtest/gtest.h>

namespace game {
namespace {

TEST(CloudText, FieldsNumbersAndVersions) {
    EXPECT_EQ(splitAt("5@3@胡蘿蔔咖啡_台北店"),
              (std::vector<std::string>{"5", "3", "胡蘿蔔咖啡_台北店"}));
    // A trailing "@" still yields a last, empty field, so field counts stay exact.
    EXPECT_EQ(splitAt("1@5@"), (std::vector<std::string>{"1", "5", ""}));
    // Never an empty list: parseDeviceMessage relies on this when it takes the first field.
    EXPECT_EQ(splitAt(""), std::vector<std::string>{""});

    struct Int {
        const char* text;
        std::optional<std::int32_t> value;
    };
    // {} stands for no value. 2147483648 is one past the int32 maximum, and a leading space or
    // plus sign is refused as well.
    const Int ints[] = {{"0", 0},           {"-5", -5},  {"2147483647", 2147483647},
                        {"2147483648", {}}, {"12x", {}}, {"", {}},
                        {" 5", {}},         {"+5", {}},  {"1.0", {}}};
    for (const Int& c : ints) {
        EXPECT_EQ(parseInt32(c.text), c.value) << c.text;
    }
    EXPECT_EQ(parseWeight("12.5"), 12.5f);
    EXPECT_EQ(parseWeight("30"), 30.0f);
    EXPECT_FALSE(parseWeight("heavy"));
    // Number parsers commonly accept "inf", so it needs its own case.
    EXPECT_FALSE(parseWeight("inf"));
    EXPECT_FALSE(parseWeight(""));

    // 1.2f is really about 1.20000005; the text must be the short form.
    EXPECT_EQ(versionText(1.2f), "1.2");
    EXPECT_EQ(versionText(2.0f), "2");
    EXPECT_EQ(versionText(0.15f), "0.15");
    EXPECT_EQ(versionText(10.25f), "10.25");
}

}  // namespace
}  // namespace game
