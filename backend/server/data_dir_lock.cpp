/*
 * Opens or creates the lock file, takes a non-blocking flock on it and keeps the descriptor until
 * destruction. Once the lock is held, the file is rewritten with this process's id; when another
 * holder has it, the id is read back for the exception's text. Nothing here deletes the file, so
 * its presence doesn't mean that the lock is held.
 */
#include "backend/server/data_dir_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "platform/log/log.h"

namespace cloudd::server {

namespace {

// The process id written in the lock file, or empty when there is none yet.
std::string holderOf(int fd) {
    char text[32] = {};
    const ssize_t n = ::pread(fd, text, sizeof text - 1, 0);
    std::string pid(text, n > 0 ? static_cast<std::size_t>(n) : 0);
    while (!pid.empty() && (pid.back() == '\n' || pid.back() == ' '))
        pid.pop_back();
    // Text that is not all digits counts as no id, and the message then says "another cloudd";
    // "4312\n" gives "4312".
    return pid.find_first_not_of("0123456789") == std::string::npos ? pid : std::string();
}

}  // namespace

DataDirLock::DataDirLock(const std::filesystem::path& dataDir) {
    const std::filesystem::path file = dataDir / "cloudd.lock";
    fd_ = ::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd_ < 0) {
        throw std::runtime_error("cannot open " + file.string() + ": " + std::strerror(errno));
    }
    if (::flock(fd_, LOCK_EX | LOCK_NB) != 0) {
        // Saved first, because holderOf() and close() may overwrite errno. A throwing constructor
        // runs no destructor, so the descriptor is closed by hand here.
        const int error = errno;
        const std::string holder = holderOf(fd_);
        ::close(fd_);
        fd_ = -1;
        if (error == EWOULDBLOCK) {
            throw DataDirLocked("data directory " + dataDir.string() + " is in use by " +
                                (holder.empty() ? "another cloudd" : "cloudd process " + holder) +
                                " (" + file.string() + " is locked)");
        }
        throw std::runtime_error("cannot lock " + file.string() + ": " + std::strerror(error));
    }
    // Written only under the lock, so another holder's id is not wiped. Without the truncation,
    // "97\n" over "4312\n" would leave "97\n2\n".
    const std::string pid = std::to_string(::getpid()) + "\n";
    // The lock holds without the id too; only a second cloudd's message is poorer.
    if (::ftruncate(fd_, 0) != 0 || ::pwrite(fd_, pid.data(), pid.size(), 0) < 0) {
        platform::log::warning("cloudd: cannot write the process id to {}: {}", file.string(),
                               std::strerror(errno));
    }
}

DataDirLock::~DataDirLock() {
    if (fd_ >= 0) {
        ::close(fd_);
    }
}

}  // namespace cloudd::server
