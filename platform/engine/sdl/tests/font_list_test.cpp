// The fonts list: the first installed file wins; a list that cannot be used gives none.

#include "platform/engine/sdl/font_list.h"

#include <gtest/gtest.h>

#include "platform/testing/temp_directory.h"

namespace platform::engine::sdl {
namespace {

// All cases share one fonts.json, rewritten in each round, and the three file names reveal which
// path was picked.
TEST(FontList, TheFirstInstalledFileOfTheListIsChosen) {
    platform::testing::TempDirectory root;
    // Empty files will do, because the function checks only that a path exists.
    platform::testing::writeText(root / "second.ttc", "");
    platform::testing::writeText(root / "third.ttc", "");
    const std::string missing = (root / "missing.ttc").string();
    const std::string second = (root / "second.ttc").string();
    const std::string third = (root / "third.ttc").string();
    struct Case {
        std::string list;
        std::string expected;
    };
    // The first two cases fall through to the next path and to the next entry. The others expect
    // an empty string: nothing installed, "fonts" as an object instead of an array, and text that
    // is not JSON.
    const Case cases[] = {
        {R"({"fonts": [{"name": "cjk", "paths": [")" + missing + R"(", ")" + second + R"(", ")" +
             third + R"("]}]})",
         second},
        {R"({"fonts": [{"name": "a", "paths": [")" + missing + R"("]}, {"name": "b", "paths": [")" +
             third + R"("]}]})",
         third},
        {R"({"fonts": [{"name": "a", "paths": [")" + missing + R"("]}]})", ""},
        {R"({"fonts": {"name": "a"}})", ""},
        {"not json", ""},
    };
    for (const Case& c : cases) {
        platform::testing::writeText(root / "fonts.json", c.list);
        EXPECT_EQ(firstInstalledFont(root / "fonts.json"), c.expected) << c.list;
    }
    // A list file that does not exist also gives an empty string.
    EXPECT_EQ(firstInstalledFont(root / "no-such-list.json"), "");
}

}  // namespace
}  // namespace platform::engine::sdl
