/*
 * Runs Preferences against a real file in a fresh directory for each test. Persistence is tested
 * by saving from one store and opening another on the same path, since the second object can know
 * only what reached the file. Damaged and stray files are written by hand before a store is
 * opened, and log captures show that a problem was reported. A crash is imitated through
 * interruptNextSaveForTests.
 */
#include "platform/prefs/preferences.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "platform/log/log.h"
#include "platform/testing/temp_directory.h"

namespace platform {
namespace {

using platform::testing::readText;
using platform::testing::TempDirectory;
using platform::testing::writeText;

class PreferencesTest : public ::testing::Test {
  protected:
    TempDirectory dir_;
    // dir_ must stay declared first: members are initialised in that order, and this path is built
    // from it.
    std::filesystem::path file_ = dir_ / "preferences.json";
};

TEST_F(PreferencesTest, TypedValuesWithDefaults) {
    Preferences prefs(file_);
    EXPECT_EQ(prefs.getInt("商店編號", -1), -1);
    EXPECT_EQ(prefs.getString("帳號", "none"), "none");
    prefs.setInt("商店編號", 2);
    prefs.setFloat("BgmVloume", 0.25f);
    prefs.setString("帳號", "player01");
    EXPECT_EQ(prefs.getInt("商店編號"), 2);
    EXPECT_FLOAT_EQ(prefs.getFloat("BgmVloume"), 0.25f);
    EXPECT_EQ(prefs.getString("帳號"), "player01");
    // Another type than stored reads as the default.
    EXPECT_EQ(prefs.getInt("帳號", 7), 7);
    EXPECT_EQ(prefs.getString("商店編號", "d"), "d");
    EXPECT_FLOAT_EQ(prefs.getFloat("商店編號", 1.5f), 1.5f);
    // Setting another type replaces the value.
    prefs.setString("商店編號", "three");
    EXPECT_EQ(prefs.getString("商店編號"), "three");
    EXPECT_EQ(prefs.getInt("商店編號", -1), -1);
}

TEST_F(PreferencesTest, ChineseKeysAndValuesSurviveSaveAndReopen) {
    {
        Preferences prefs(file_);
        prefs.setString("帳號", "玩家一號");
        prefs.setString("timeExit", "2026/01/02 03:04:05");
        prefs.setInt("抽獎教學", 0);
        // The smallest int32, the lowest value that load() accepts. It is a subtraction because
        // 2147483648 does not fit an int, and the minus sign would be applied after the literal.
        prefs.setInt("PartOneCurrentLevelNumber", -2147483647 - 1);
        prefs.setFloat("BgmVloume", 0.1f);
        ASSERT_TRUE(prefs.save());
    }
    Preferences reopened(file_);
    EXPECT_EQ(reopened.getString("帳號"), "玩家一號");
    EXPECT_EQ(reopened.getString("timeExit"), "2026/01/02 03:04:05");
    EXPECT_TRUE(reopened.hasKey("抽獎教學"));
    EXPECT_EQ(reopened.getInt("抽獎教學", 9), 0);
    EXPECT_EQ(reopened.getInt("PartOneCurrentLevelNumber"), -2147483647 - 1);
    // Exact equality holds: 0.1f widens to a double without loss, the JSON text keeps that double,
    // and narrowing it gives the same float back.
    EXPECT_EQ(reopened.getFloat("BgmVloume"), 0.1f);
    // An integer stays an integer and a float a float across the file.
    EXPECT_EQ(reopened.getFloat("抽獎教學", -1.0f), -1.0f);
}

TEST_F(PreferencesTest, DeleteKeyAndDeleteAllAreSaved) {
    {
        Preferences prefs(file_);
        prefs.setInt("a", 1);
        prefs.setInt("b", 2);
        prefs.setInt("c", 3);
        prefs.deleteKey("b");
        prefs.deleteKey("missing");
        EXPECT_FALSE(prefs.hasKey("b"));
        ASSERT_TRUE(prefs.save());
    }
    {
        Preferences prefs(file_);
        EXPECT_TRUE(prefs.hasKey("a"));
        EXPECT_FALSE(prefs.hasKey("b"));
        EXPECT_TRUE(prefs.hasKey("c"));
        prefs.deleteAll();
        EXPECT_FALSE(prefs.hasKey("a"));
        // deleteAll() counted as a change, so this save writes an empty object; without it the old
        // keys would return on reopening.
        ASSERT_TRUE(prefs.save());
    }
    Preferences prefs(file_);
    EXPECT_FALSE(prefs.hasKey("a"));
    EXPECT_FALSE(prefs.hasKey("c"));
}

TEST_F(PreferencesTest, UnsavedChangesDoNotReachTheFile) {
    {
        Preferences prefs(file_);
        prefs.setInt("saved", 1);
        ASSERT_TRUE(prefs.save());
        prefs.setInt("unsaved", 2);
    }
    Preferences reopened(file_);
    EXPECT_TRUE(reopened.hasKey("saved"));
    EXPECT_FALSE(reopened.hasKey("unsaved"));
}

TEST_F(PreferencesTest, SaveWithoutChangesWritesNothing) {
    Preferences prefs(file_);
    // Both generation counters are 0 and a missing file is not a corrupt one, so save() returns
    // true before it touches the disk.
    ASSERT_TRUE(prefs.save());
    EXPECT_FALSE(std::filesystem::exists(file_));
}

TEST_F(PreferencesTest, CrashBeforeRenameKeepsTheOldValues) {
    {
        Preferences prefs(file_);
        prefs.setString("帳號", "old");
        ASSERT_TRUE(prefs.save());
        prefs.setString("帳號", "new");
        prefs.interruptNextSaveForTests();
        // Returns true although the rename does not happen: the file keeps "old" and the temporary
        // file holds "new".
        ASSERT_TRUE(prefs.save());
    }
    ASSERT_TRUE(std::filesystem::exists(detail::temporaryPathFor(file_)));
    Preferences reopened(file_);
    EXPECT_EQ(reopened.getString("帳號"), "old");
}

TEST_F(PreferencesTest, StrayTemporaryFileIsIgnored) {
    {
        Preferences prefs(file_);
        prefs.setInt("level", 4);
        ASSERT_TRUE(prefs.save());
    }
    writeText(detail::temporaryPathFor(file_), "{\"level\": 9, truncated");
    Preferences reopened(file_);
    // The 4 comes from the real file; the temporary one, with its 9, is not read.
    EXPECT_EQ(reopened.getInt("level"), 4);
    reopened.setInt("level", 5);
    ASSERT_TRUE(reopened.save());
    EXPECT_EQ(Preferences(file_).getInt("level"), 5);
}

TEST_F(PreferencesTest, CorruptFileIsLoggedReadAsEmptyAndKeptUntilTheNextSave) {
    const std::string garbage = "{\"帳號\": \"cut off";
    writeText(file_, garbage);
    // Must exist before the store, because the constructor logs the error.
    log::ScopedCapture capture;
    Preferences prefs(file_);
    EXPECT_TRUE(capture->contains("preferences", log::Level::error));
    EXPECT_FALSE(prefs.hasKey("帳號"));
    EXPECT_EQ(readText(file_), garbage);  // untouched by loading

    ASSERT_TRUE(prefs.save());  // even with no changes: the file must become readable
    std::filesystem::path kept = file_;
    kept += ".corrupt";
    EXPECT_EQ(readText(kept), garbage);
    Preferences reopened(file_);
    EXPECT_FALSE(reopened.hasKey("帳號"));
    EXPECT_EQ(readText(file_).substr(0, 1), "{");
}

TEST_F(PreferencesTest, NonObjectAndOddValuesAreHandled) {
    // This is well-formed JSON, so it is refused for being an array, not by the parser.
    writeText(file_, "[1, 2]");
    {
        log::ScopedCapture capture;
        Preferences prefs(file_);
        EXPECT_TRUE(capture->contains("not a JSON object", log::Level::error));
    }
    // Two values of kinds the store holds and three that it skips: a boolean, a list and
    // 4294967296, one more than 32 bits can hold. A skipped value does not affect its neighbours.
    writeText(file_, R"({"ok": 1, "flag": true, "list": [1], "big": 4294967296, "text": "t"})");
    log::ScopedCapture capture;
    Preferences prefs(file_);
    EXPECT_EQ(prefs.getInt("ok"), 1);
    EXPECT_EQ(prefs.getString("text"), "t");
    EXPECT_FALSE(prefs.hasKey("flag"));
    EXPECT_FALSE(prefs.hasKey("list"));
    EXPECT_FALSE(prefs.hasKey("big"));  // beyond int32
    EXPECT_TRUE(capture->contains("\"flag\"", log::Level::warning));
}

TEST_F(PreferencesTest, NonFiniteFloatIsRefused) {
    Preferences prefs(file_);
    prefs.setFloat("v", std::numeric_limits<float>::infinity());
    EXPECT_FALSE(prefs.hasKey("v"));
}

TEST_F(PreferencesTest, ConcurrentSettersAndSaversLoseNothing) {
    Preferences prefs(file_);
    std::vector<std::jthread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&prefs, t] {
            // Each thread has its own 50 keys and saves at i = 0, 10, 20, 30 and 40, so 20 saves
            // can overlap with setters and with one another.
            for (int i = 0; i < 50; ++i) {
                prefs.setInt("k" + std::to_string(t) + "-" + std::to_string(i), i);
                if (i % 10 == 0) {
                    EXPECT_TRUE(prefs.save());
                }
            }
        });
    }
    // A jthread joins in its destructor, so the setters have all finished after this line.
    threads.clear();
    // Picks up keys set after a thread's last save, such as those for i from 41 to 49.
    ASSERT_TRUE(prefs.save());
    Preferences reopened(file_);
    for (int t = 0; t < 4; ++t) {
        for (int i = 0; i < 50; ++i) {
            // The default of -1 differs from every stored i, so a lost key fails here.
            EXPECT_EQ(reopened.getInt("k" + std::to_string(t) + "-" + std::to_string(i), -1), i);
        }
    }
}

}  // namespace
}  // namespace platform
