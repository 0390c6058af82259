/*
 * Replaces a file so that its path holds either the old contents or the complete new ones, and
 * reads files whole. A write goes to a temporary sibling, which is flushed, closed and renamed
 * over the target before the directory is flushed; that order is what makes the replacement hold
 * after a crash. Write errors come back as text, with an empty string for success, and descriptors
 * are closed by a small owner class on early returns.
 */
#include "platform/prefs/atomic_file.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace platform::detail {
namespace {

// The error number is a parameter because clean-up such as unlink() can overwrite errno before the
// message is built.
std::string failure(std::string_view step, const std::filesystem::path& path, int error) {
    return fmt::format("{} {} failed: {}", step, path.string(), std::strerror(error));
}

// Closes a descriptor on every path out.
class FileDescriptor {
  public:
    // Takes ownership of the descriptor; a negative value from a failed open is accepted and not
    // closed.
    explicit FileDescriptor(int fd) : fd_(fd) {}
    ~FileDescriptor() {
        if (fd_ >= 0) {
            ::close(fd_);
        }
    }
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    int get() const { return fd_; }
    // Returns close()'s result, so a failed flush on close is not missed.
    int close() {
        const int result = ::close(fd_);
        // Reset even when close() failed, so that the destructor cannot close a number that may by
        // then belong to another file.
        fd_ = -1;
        return result;
    }

  private:
    int fd_;
};

// Climbs to the nearest existing ancestor and creates directories on the way back: if only /a
// exists, /a/b/c makes /a/b and then /a/b/c. A relative path ends the climb at its empty parent.
std::string makeDirectories(const std::filesystem::path& directory) {
    if (directory.empty()) {
        return {};
    }
    struct stat info {};
    if (::stat(directory.c_str(), &info) == 0) {
        return S_ISDIR(info.st_mode) ? std::string()
                                     : fmt::format("{} is not a directory", directory.string());
    }
    if (auto error = makeDirectories(directory.parent_path()); !error.empty()) {
        return error;
    }
    // Another process may create the directory between stat() and mkdir(), so EEXIST is accepted.
    if (::mkdir(directory.c_str(), 0700) != 0 && errno != EEXIST) {
        return failure("creating directory", directory, errno);
    }
    return {};
}

}  // namespace

// Appends to the whole name, so prefs.xml gives prefs.xml.tmp. Staying in the same directory keeps
// rename() within one file system. The name is fixed, so writers of one file must take turns.
std::filesystem::path temporaryPathFor(const std::filesystem::path& file) {
    std::filesystem::path temporary = file;
    temporary += ".tmp";
    return temporary;
}

std::string writeFileAtomically(const std::filesystem::path& file, std::string_view contents,
                                mode_t mode, AtomicWriteStop stop) {
    // A bare file name has an empty parent, but the final flush needs a directory it can open.
    const std::filesystem::path directory =
        file.has_parent_path() ? file.parent_path() : std::filesystem::path(".");
    if (auto error = makeDirectories(directory); !error.empty()) {
        return error;
    }
    const std::filesystem::path temporary = temporaryPathFor(file);
    // A stray temporary file from an interrupted write may carry another mode:
    // remove it so that O_EXCL creates ours with `mode`.
    if (::unlink(temporary.c_str()) != 0 && errno != ENOENT) {
        return failure("removing stale", temporary, errno);
    }
    FileDescriptor fd(
        ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, mode));
    if (fd.get() < 0) {
        return failure("creating", temporary, errno);
    }
    std::size_t written = 0;
    while (written < contents.size()) {
        // write() may accept fewer bytes than offered, so the loop resumes at the count reached
        // and retries after a signal.
        const ssize_t n = ::write(fd.get(), contents.data() + written, contents.size() - written);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            const int error = errno;
            ::unlink(temporary.c_str());
            return failure("writing", temporary, error);
        }
        written += static_cast<std::size_t>(n);
    }
    // Flushing comes before the rename; otherwise a power loss could leave the final name on
    // incomplete data.
    if (::fsync(fd.get()) != 0 || fd.close() != 0) {
        const int error = errno;
        ::unlink(temporary.c_str());
        return failure("flushing", temporary, error);
    }
    // Stops with the finished temporary file left behind and the target untouched; the next write
    // removes it as stale.
    if (stop == AtomicWriteStop::afterTemporaryFile) {
        return {};
    }
    if (::rename(temporary.c_str(), file.c_str()) != 0) {
        const int error = errno;
        ::unlink(temporary.c_str());
        return failure("renaming over", file, error);
    }
    FileDescriptor dir(::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (dir.get() < 0 || ::fsync(dir.get()) != 0) {
        // The new contents are in place; only their survival of a power loss is
        // in doubt.
        return failure("flushing directory", directory, errno);
    }
    return {};
}

// Only ENOENT counts as missing; other errors are failures, and bytes read before one are
// discarded.
ReadResult readWholeFile(const std::filesystem::path& file) {
    FileDescriptor fd(::open(file.c_str(), O_RDONLY | O_CLOEXEC));
    if (fd.get() < 0) {
        if (errno == ENOENT) {
            return {ReadStatus::missing, {}, {}};
        }
        return {ReadStatus::failed, {}, failure("opening", file, errno)};
    }
    std::string contents;
    char buffer[8192];
    while (true) {
        const ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            return {ReadStatus::failed, {}, failure("reading", file, errno)};
        }
        if (n == 0) {
            break;
        }
        contents.append(buffer, static_cast<std::size_t>(n));
    }
    return {ReadStatus::read, std::move(contents), {}};
}

}  // namespace platform::detail
