/*
 * Exercises the write and read functions on real files, in a temporary directory that each test
 * creates for itself. An empty text from writeFileAtomically means success, which is why calls are
 * compared with "". A crash is imitated with the stop argument, and permissions are checked with
 * the umask cleared.
 */
#include "platform/prefs/atomic_file.h"

#include <gtest/gtest.h>

#include "platform/prefs/tests/file_mode.h"
#include "platform/testing/temp_directory.h"

namespace platform::detail {
namespace {

using platform::testing::modeOf;
using platform::testing::readText;
using platform::testing::ScopedUmask;
using platform::testing::TempDirectory;
using platform::testing::writeText;

TEST(AtomicFile, WritesReplacesAndReads) {
    TempDirectory dir;
    const auto file = dir / "store.json";
    EXPECT_EQ(readWholeFile(file).status, ReadStatus::missing);
    ASSERT_EQ(writeFileAtomically(file, "first", 0600), "");
    ASSERT_EQ(writeFileAtomically(file, "second, longer", 0600), "");
    const auto read = readWholeFile(file);
    EXPECT_EQ(read.status, ReadStatus::read);
    EXPECT_EQ(read.contents, "second, longer");
    // The rename has used up the temporary file.
    EXPECT_FALSE(std::filesystem::exists(temporaryPathFor(file)));
}

TEST(AtomicFile, InterruptedWriteLeavesTheOldContents) {
    TempDirectory dir;
    const auto file = dir / "store.json";
    ASSERT_EQ(writeFileAtomically(file, "old", 0600), "");
    // A requested stop still reports success, so the interruption shows in the files alone: the
    // old text under the real name, the new one under the temporary name.
    ASSERT_EQ(writeFileAtomically(file, "new", 0600, AtomicWriteStop::afterTemporaryFile), "");
    EXPECT_EQ(readText(file), "old");
    EXPECT_EQ(readText(temporaryPathFor(file)), "new");
    // The next write replaces the stray temporary file and completes.
    ASSERT_EQ(writeFileAtomically(file, "newer", 0600), "");
    EXPECT_EQ(readText(file), "newer");
}

TEST(AtomicFile, CreatesTheFileWithTheAskedModeEvenOverAStrayTemporary) {
    ScopedUmask open(0);
    TempDirectory dir;
    const auto file = dir / "secret";
    writeText(temporaryPathFor(file), "stray");
    ::chmod(temporaryPathFor(file).c_str(), 0666);
    // Writing into the stray file would keep its 0666, since a creation mode has no effect on a
    // file that exists.
    ASSERT_EQ(writeFileAtomically(file, "x", 0600), "");
    EXPECT_EQ(modeOf(file), 0600u);
}

TEST(AtomicFile, CreatesMissingParentsPrivately) {
    ScopedUmask open(0);
    TempDirectory dir;
    const auto file = dir.path() / "a" / "b" / "store.json";
    ASSERT_EQ(writeFileAtomically(file, "x", 0600), "");
    EXPECT_EQ(readText(file), "x");
    // Both levels were missing, so the outer directory must come out as private as the inner one.
    EXPECT_EQ(modeOf(dir.path() / "a"), 0700u);
    EXPECT_EQ(modeOf(dir.path() / "a" / "b"), 0700u);
}

TEST(AtomicFile, FailureNamesTheStep) {
    TempDirectory dir;
    writeText(dir / "plain", "not a directory");
    // A regular file stands in the parent's place, so nothing can be created beneath it.
    const std::string error = writeFileAtomically(dir / "plain" / "store.json", "x", 0600);
    EXPECT_NE(error.find("is not a directory"), std::string::npos) << error;

    const auto unreadable = readWholeFile(dir.path());  // a directory cannot be read as a file
    EXPECT_EQ(unreadable.status, ReadStatus::failed);
    EXPECT_FALSE(unreadable.error.empty());
}

}  // namespace
}  // namespace platform::detail
