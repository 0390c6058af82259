/*
 * Makes a uniquely named directory for a test and deletes the whole tree with the object, and
 * offers helpers that write or read a file in one go. Both helpers hold the stream in an owner
 * that closes it on each way out, a throw included.
 */
#include "platform/testing/temp_directory.h"

#include <stdlib.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <system_error>

namespace platform::testing {
namespace {

struct FileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

}  // namespace

TempDirectory::TempDirectory() {
    std::string pattern = (std::filesystem::temp_directory_path() / "beaver-test-XXXXXX").string();
    // mkdtemp replaces the X's in the buffer it is given, so the pattern must be writable and
    // path_ can take it only after the call.
    if (mkdtemp(pattern.data()) == nullptr) {
        throw std::runtime_error("mkdtemp " + pattern + ": " + std::strerror(errno));
    }
    path_ = pattern;
}

TempDirectory::~TempDirectory() {
    std::error_code ignored;
    // The error_code overload is used because an exception leaving a destructor would end the
    // program.
    std::filesystem::remove_all(path_, ignored);
}

void writeText(const std::filesystem::path& file, const std::string& text) {
    const File out(std::fopen(file.c_str(), "wb"));
    if (!out || std::fwrite(text.data(), 1, text.size(), out.get()) != text.size()) {
        throw std::runtime_error("cannot write " + file.string());
    }
}

std::string readText(const std::filesystem::path& file) {
    const File in(std::fopen(file.c_str(), "rb"));
    if (!in) {
        return {};
    }
    std::string text;
    char buffer[4096];
    std::size_t n = 0;
    while ((n = std::fread(buffer, 1, sizeof buffer, in.get())) > 0) {
        text.append(buffer, n);
    }
    return text;
}

}  // namespace platform::testing
