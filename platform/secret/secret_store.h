#pragma once
// Protected credential storage: secret texts (the remembered password) under
// text keys, in a JSON file that only this user may read (created with mode
// 0600, inside a directory created with 0700). Every change is written to disk
// at once, atomically. Neither secrets nor their keys are ever logged. Any
// thread may call any method.

#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace platform {

class SecretStore {
  public:
    explicit SecretStore(std::filesystem::path file);
    SecretStore(const SecretStore&) = delete;
    SecretStore& operator=(const SecretStore&) = delete;

    // The process's store, "secrets.json" in userDataDirectory(); never destroyed.
    static SecretStore& instance();

    // Returns false (and logs the failed step, not the secret) when the write failed.
    bool store(std::string_view key, std::string_view secret);
    // nullopt when the key is missing or the file cannot be read.
    std::optional<std::string> load(std::string_view key) const;
    // True when the key is gone afterwards (also when it was never there).
    bool erase(std::string_view key);
    // Removes every secret; true when none is left on disk.
    bool eraseAll();

    const std::filesystem::path& file() const { return file_; }

  private:
    const std::filesystem::path file_;
    mutable std::mutex mutex_;  // serialises each read-modify-write of the file; a leaf lock
};

}  // namespace platform
