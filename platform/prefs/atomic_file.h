#pragma once
// Whole-file writes that never leave a half-written file behind: the contents go
// to "<file>.tmp" in the same directory, are flushed to disk, and the temporary
// file is renamed over the old one; then the directory is flushed. A crash at any
// point leaves either the old or the new contents under the file's name.
// The temporary file is created fresh with `mode` (never widened afterwards).
// Not for two processes writing one file at once.

#include <sys/types.h>

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace platform::detail {

// How far a write goes: everything, or (tests only) stop as if the process died
// after the temporary file was written and before the rename.
enum class AtomicWriteStop { never, afterTemporaryFile };

std::filesystem::path temporaryPathFor(const std::filesystem::path& file);

// Creates missing parent directories with mode 0700. Returns an empty text on
// success, else the failed step and the system's reason.
std::string writeFileAtomically(const std::filesystem::path& file, std::string_view contents,
                                mode_t mode, AtomicWriteStop stop = AtomicWriteStop::never);

enum class ReadStatus { read, missing, failed };

struct ReadResult {
    ReadStatus status;
    std::string contents;  // when read
    std::string error;     // when failed
};

ReadResult readWholeFile(const std::filesystem::path& file);

}  // namespace platform::detail
