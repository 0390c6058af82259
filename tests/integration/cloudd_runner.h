#pragma once
// Runs cloudd as a child process on a loopback port with its standard output and
// error appended to a log file, so a test can read back everything the server logged
// across restarts. Optionally with a file-size limit on the child (SIGXFSZ ignored),
// which makes the database's writes fail the way a full disk does. Every wait is
// bounded; the destructor kills a child that still runs.

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace integration {

struct CloudOptions {
    std::filesystem::path dataDir;
    std::filesystem::path logFile;
    std::vector<std::string> extraArgs;          // e.g. "--keepalive-ms", "200"
    std::optional<std::uint64_t> fileSizeLimit;  // bytes, for RLIMIT_FSIZE
    std::uint16_t port = 0;                      // 0: any free port
};

class CloudRunner {
  public:
    explicit CloudRunner(CloudOptions options);
    ~CloudRunner();
    CloudRunner(const CloudRunner&) = delete;
    CloudRunner& operator=(const CloudRunner&) = delete;

    std::uint16_t port() const { return port_; }
    const std::filesystem::path& caFile() const { return caFile_; }
    pid_t pid() const { return pid_; }
    bool running() const { return pid_ > 0; }

    // Sends `signal` and waits up to `timeout`; the wait status, or std::nullopt.
    std::optional<int> signalAndWait(int signal, std::chrono::milliseconds timeout);

  private:
    pid_t pid_ = -1;
    std::uint16_t port_ = 0;
    std::filesystem::path caFile_;
};

// The whole text of a file, empty when it cannot be read.
std::string readWholeFile(const std::filesystem::path& file);

// Seed values of the shipped seed file.
struct SeedGame {
    std::string gguid;
    std::vector<std::uint8_t> certificate;
    std::string certificateHex;  // lower case, as in the file
};
const SeedGame& seedGame();

}  // namespace integration
