#pragma once
// The dp executable as a child process: its standard output and error appended to a
// log file (read back to follow what it did and to search it for secrets), signals
// sent to it, every wait bounded. The destructor kills a child still running. One
// thread constructs, uses and destroys it.

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace cloudd::testing {
class CloudProcess;
}

namespace integration {

class DpProcess {
  public:
    // Starts `binary` with `args` (the password is never among them).
    DpProcess(const std::filesystem::path& binary, const std::vector<std::string>& args,
              const std::filesystem::path& logFile);
    ~DpProcess();
    DpProcess(const DpProcess&) = delete;
    DpProcess& operator=(const DpProcess&) = delete;

    // Sends `signal` and waits up to `timeout` for the exit: the wait status, or
    // std::nullopt when it did not end in time.
    std::optional<int> signalAndWait(int signal, std::chrono::milliseconds timeout);
    // The same without a signal.
    std::optional<int> waitExit(std::chrono::milliseconds timeout);
    bool running() const { return pid_ > 0; }

  private:
    pid_t pid_ = -1;
};

// The DP's settings file for the cloudd `cloud` on loopback, with quick reconnections:
// the password goes in the file (mode 0600), never on the command line.
void writeDpSettings(const std::filesystem::path& file, const cloudd::testing::CloudProcess& cloud,
                     const std::string& password, const std::filesystem::path& store);

// How often `text` stands in the file (0 when it cannot be read).
std::size_t occurrences(const std::filesystem::path& file, const std::string& text);

}  // namespace integration
