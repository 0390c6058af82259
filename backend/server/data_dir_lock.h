#pragma once
// Keeps one cloudd per data directory: an exclusive lock (flock) on `cloudd.lock` in
// it, held while the object lives and released by the kernel when the process ends,
// however it ends. The file holds the holder's process id, for the message a second
// cloudd gives.

#include <filesystem>
#include <stdexcept>

namespace cloudd::server {

class DataDirLocked : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

class DataDirLock {
  public:
    // Takes the lock on `dataDir` (which must exist). Throws DataDirLocked naming the
    // holder when another process has it, std::runtime_error when the file fails.
    explicit DataDirLock(const std::filesystem::path& dataDir);
    ~DataDirLock();
    DataDirLock(const DataDirLock&) = delete;
    DataDirLock& operator=(const DataDirLock&) = delete;

  private:
    int fd_ = -1;
};

}  // namespace cloudd::server
