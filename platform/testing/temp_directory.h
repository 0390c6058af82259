#pragma once
// A fresh directory under the system's temporary directory, removed with its contents
// when the object goes, and the plain whole-file reads and writes tests do in it. Test
// support for every layer: beaver_test links it into each test program.

#include <filesystem>
#include <string>

namespace platform::testing {

class TempDirectory {
  public:
    // Throws std::runtime_error when no directory can be made.
    TempDirectory();
    ~TempDirectory();
    TempDirectory(const TempDirectory&) = delete;
    TempDirectory& operator=(const TempDirectory&) = delete;

    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

  private:
    std::filesystem::path path_;
};

// Replaces `file` with `text`; throws std::runtime_error when it cannot be written.
void writeText(const std::filesystem::path& file, const std::string& text);
// The whole of `file`; "" when it cannot be opened.
std::string readText(const std::filesystem::path& file);

}  // namespace platform::testing
