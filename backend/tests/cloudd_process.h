#pragma once
// Runs the cloudd executable as a child process on a loopback port and reads the
// port and CA file it prints. Every wait is bounded; the destructor kills a child
// that is still running.

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>

namespace cloudd::testing {

class CloudProcess {
  public:
    CloudProcess(const std::filesystem::path& dataDir,
                 const std::optional<std::filesystem::path>& seed);
    ~CloudProcess();
    CloudProcess(const CloudProcess&) = delete;
    CloudProcess& operator=(const CloudProcess&) = delete;

    std::uint16_t port() const { return port_; }
    const std::filesystem::path& caFile() const { return caFile_; }

    // Sends `signal` and waits up to `timeout` for the exit; returns the wait status,
    // or std::nullopt when the child did not end in time.
    std::optional<int> signalAndWait(int signal, std::chrono::milliseconds timeout);

  private:
    pid_t pid_ = -1;
    int stdoutFd_ = -1;
    std::uint16_t port_ = 0;
    std::filesystem::path caFile_;
};

}  // namespace cloudd::testing
