/*
 * Exercises the store against real files in a temporary directory: round trips, file modes, what
 * reaches the log, damaged content and concurrent writers. Each test gets its own directory and a
 * cleared umask through the fixture. Checks on disk state go through the file or a second store
 * object, so they do not depend on what one object might remember.
 */
#include "platform/secret/secret_store.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "platform/log/log.h"
#include "platform/prefs/tests/file_mode.h"
#include "platform/testing/temp_directory.h"

namespace platform {
namespace {

using platform::testing::modeOf;
using platform::testing::readText;
using platform::testing::ScopedUmask;
using platform::testing::TempDirectory;
using platform::testing::writeText;

class SecretStoreTest : public ::testing::Test {
  protected:
    // Declared first, so the umask is already in place when the members below are built.
    ScopedUmask open_{0};  // so a narrow mode is ours, not masked
    TempDirectory dir_;
    // The data directory does not exist yet, so the first store() has to create it. The path is
    // built from dir_, which must be declared earlier.
    std::filesystem::path file_ = dir_.path() / "data" / "secrets.json";
};

TEST_F(SecretStoreTest, StoresLoadsAndErases) {
    SecretStore store(file_);
    EXPECT_EQ(store.load("密碼"), std::nullopt);
    ASSERT_TRUE(store.store("密碼", "p@ss 詞 \"quoted\"\n"));
    ASSERT_TRUE(store.store("other", "second"));
    // Quotes, a newline and non-ASCII text must survive JSON escaping and come back byte for byte.
    EXPECT_EQ(store.load("密碼"), std::optional<std::string>("p@ss 詞 \"quoted\"\n"));
    ASSERT_TRUE(store.store("密碼", ""));  // a logout stores empty text
    // An empty secret is still a stored one, distinct from the nullopt of a missing key.
    EXPECT_EQ(store.load("密碼"), std::optional<std::string>(""));

    // Another object on the same file sees the same secrets.
    SecretStore again(file_);
    EXPECT_EQ(again.load("other"), std::optional<std::string>("second"));
    ASSERT_TRUE(again.erase("other"));
    EXPECT_TRUE(again.erase("never there"));
    // The erase went through the other object, so this holds only because load() reads the file
    // each time.
    EXPECT_EQ(store.load("other"), std::nullopt);
    ASSERT_TRUE(store.eraseAll());
    EXPECT_FALSE(std::filesystem::exists(file_));
    EXPECT_EQ(store.load("密碼"), std::nullopt);
}

TEST_F(SecretStoreTest, FileIsForThisUserAlone) {
    SecretStore store(file_);
    ASSERT_TRUE(store.store("密碼", "secret"));
    EXPECT_EQ(modeOf(file_), 0600u);
    EXPECT_EQ(modeOf(file_.parent_path()), 0700u);
}

TEST_F(SecretStoreTest, FileMadeReadableByOthersIsWarnedAboutAndTightened) {
    SecretStore store(file_);
    ASSERT_TRUE(store.store("密碼", "secret"));
    ::chmod(file_.c_str(), 0644);
    log::ScopedCapture capture;
    // Loose permissions bring a warning, not a refusal.
    EXPECT_EQ(store.load("密碼"), std::optional<std::string>("secret"));
    EXPECT_TRUE(capture->contains("readable by others", log::Level::warning));
    // Storing the same value again still rewrites the file, and that rewrite brings the mode back
    // to 0600.
    ASSERT_TRUE(store.store("密碼", "secret"));
    EXPECT_EQ(modeOf(file_), 0600u);
}

TEST_F(SecretStoreTest, NeitherSecretNorKeyReachesTheLog) {
    // Starts before the first store() so that nothing logged along the way escapes the check.
    log::ScopedCapture capture;
    SecretStore store(file_);
    ASSERT_TRUE(store.store("key-name-7f3a", "value-9c2e"));
    (void)store.load("key-name-7f3a");
    ASSERT_TRUE(store.erase("key-name-7f3a"));
    // Shows that the capture is working; without it, the two absence checks below could pass on an
    // empty log.
    EXPECT_TRUE(capture->contains("a secret was stored", log::Level::info));
    EXPECT_FALSE(capture->contains("value-9c2e"));
    EXPECT_FALSE(capture->contains("key-name-7f3a"));

    // Nor do the bytes of a damaged file.
    std::filesystem::create_directories(file_.parent_path());
    // The text breaks off inside a string, so parsing fails with the key and value in the input,
    // where a quoted parser message would reveal them.
    writeText(file_, "{\"key-name-7f3a\": \"value-9c2e");
    // Drops the earlier messages so that the error found below must come from this load.
    capture->clear();
    EXPECT_EQ(store.load("key-name-7f3a"), std::nullopt);
    EXPECT_TRUE(capture->contains("cannot be read", log::Level::error));
    EXPECT_FALSE(capture->contains("value-9c2e"));
}

TEST_F(SecretStoreTest, DamagedFileIsReplacedByTheNextStore) {
    std::filesystem::create_directories(file_.parent_path());
    writeText(file_, "not json");
    SecretStore store(file_);
    EXPECT_EQ(store.load("密碼"), std::nullopt);
    // The unreadable content does not block the write: store() starts again from an empty object.
    ASSERT_TRUE(store.store("密碼", "fresh"));
    EXPECT_EQ(store.load("密碼"), std::optional<std::string>("fresh"));
    EXPECT_EQ(modeOf(file_), 0600u);
}

TEST_F(SecretStoreTest, ConcurrentStoresKeepEveryKey) {
    SecretStore store(file_);
    std::vector<std::jthread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&store, t] {
            for (int i = 0; i < 10; ++i) {
                // Each call reads, changes and rewrites the whole file. Without the store's lock,
                // two threads could start from the same content and the later write would drop the
                // other's key.
                EXPECT_TRUE(store.store("k" + std::to_string(t) + "-" + std::to_string(i), "v"));
            }
        });
    }
    // Joins the four threads, so all 40 keys have been written before the check begins.
    threads.clear();
    for (int t = 0; t < 4; ++t) {
        for (int i = 0; i < 10; ++i) {
            EXPECT_EQ(store.load("k" + std::to_string(t) + "-" + std::to_string(i)),
                      std::optional<std::string>("v"));
        }
    }
}

}  // namespace
}  // namespace platform
