#pragma once
// File permission helpers for the tests of files that must be private to the user.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

namespace platform::testing {

// The permission bits of `path` (a failed stat fails the test and gives 0).
inline mode_t modeOf(const std::filesystem::path& path) {
    struct stat info {};
    EXPECT_EQ(::stat(path.c_str(), &info), 0) << path;
    return info.st_mode & 0777;
}

// Sets the process umask for a scope, so that a mode that comes out narrow under
// ScopedUmask(0) was asked for, not masked.
class ScopedUmask {
  public:
    explicit ScopedUmask(mode_t mask) : previous_(::umask(mask)) {}
    ~ScopedUmask() { ::umask(previous_); }
    ScopedUmask(const ScopedUmask&) = delete;
    ScopedUmask& operator=(const ScopedUmask&) = delete;

  private:
    mode_t previous_;
};

}  // namespace platform::testing
