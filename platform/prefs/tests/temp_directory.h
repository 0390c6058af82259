/*
 * Gives tests a private place on disk and two helpers that move whole files between disk and
 * strings. The object owns its directory, so paths made from it with operator/ lead to files only
 * while it lives.
 */
#pragma once
// A fresh directory under the system's temporary directory, removed with its
// contents when the object goes.

#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <stdexcept>
#include <string>

namespace platform::testing {

class TempDirectory {
  public:
    TempDirectory() {
        std::string pattern =
            (std::filesystem::temp_directory_path() / "beaver-test-XXXXXX").string();
        // mkdtemp replaces the XXXXXX in place, so it needs a writable string, and pattern holds
        // the real name afterwards.
        if (mkdtemp(pattern.data()) == nullptr) {
            throw std::runtime_error("mkdtemp failed");
        }
        path_ = pattern;
    }
    ~TempDirectory() {
        // The error_code overload keeps a failed removal from throwing, which in a destructor
        // would end the program.
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    TempDirectory(const TempDirectory&) = delete;
    TempDirectory& operator=(const TempDirectory&) = delete;

    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

  private:
    std::filesystem::path path_;
};

// Plain stdio: stream iterators trip -Wnull-dereference in optimised builds.
inline void writeText(const std::filesystem::path& file, const std::string& text) {
    std::FILE* out = std::fopen(file.c_str(), "wb");
    if (out == nullptr) {
        throw std::runtime_error("cannot write " + file.string());
    }
    std::fwrite(text.data(), 1, text.size(), out);
    std::fclose(out);
}

inline std::string readText(const std::filesystem::path& file) {
    std::FILE* in = std::fopen(file.c_str(), "rb");
    if (in == nullptr) {
        // A missing file reads as empty, so a test that expects some text fails in its comparison.
        return {};
    }
    std::string text;
    char buffer[4096];
    std::size_t n = 0;
    while ((n = std::fread(buffer, 1, sizeof buffer, in)) > 0) {
        text.append(buffer, n);
    }
    std::fclose(in);
    return text;
}

}  // namespace platform::testing
