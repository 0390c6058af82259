#pragma once
// Runs the cloudd executable as a child process on a loopback port and reads the
// port and CA file it prints at start. Its output either comes through a pipe (read
// for the start lines only; its errors go to this process's) or is appended to a log
// file, so a test can read back everything the server logged across restarts.
// Optionally with a file-size limit on the child (SIGXFSZ ignored), which makes the
// database's writes fail the way a full disk does. Every wait is bounded; the
// destructor kills a child that is still running. Construct, use and destroy it on
// one thread.

#include <sys/resource.h>
#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace cloudd::testing {

struct CloudProcessOptions {
    std::filesystem::path binary;  // the cloudd executable; empty: this build's
    std::filesystem::path dataDir;
    std::optional<std::filesystem::path> seed;
    // Standard output and error are appended here when set; else read through a pipe.
    std::optional<std::filesystem::path> logFile;
    std::vector<std::string> extraArgs;          // e.g. "--keepalive-ms", "200"
    std::optional<std::uint64_t> fileSizeLimit;  // bytes, for RLIMIT_FSIZE
    std::optional<rlimit> descriptorLimit;       // RLIMIT_NOFILE, soft and hard
    std::uint16_t port = 0;                      // 0: any free port
    int ioThreads = 2;                           // cloudd's --threads
};

class CloudProcess {
  public:
    // This build's cloudd, its output through a pipe.
    CloudProcess(const std::filesystem::path& dataDir,
                 const std::optional<std::filesystem::path>& seed);
    explicit CloudProcess(const CloudProcessOptions& options);
    ~CloudProcess();
    CloudProcess(const CloudProcess&) = delete;
    CloudProcess& operator=(const CloudProcess&) = delete;

    std::uint16_t port() const { return port_; }
    const std::filesystem::path& caFile() const { return caFile_; }
    pid_t pid() const { return pid_; }
    bool running() const { return pid_ > 0; }

    // Sends `signal` and waits up to `timeout` for the exit; returns the wait status,
    // or std::nullopt when the child did not end in time.
    std::optional<int> signalAndWait(int signal, std::chrono::milliseconds timeout);

  private:
    // Reads the output so far into `text`; false when nothing more can come.
    bool readStartOutput(const CloudProcessOptions& options, std::size_t logOffset,
                         std::string& text);
    // Takes the port and CA file from the start lines once both are complete.
    bool parseStartLines(const std::string& text);
    // Ends a child that did not start, then throws `message`.
    [[noreturn]] void failStart(const std::string& message);

    pid_t pid_ = -1;
    int stdoutFd_ = -1;  // the pipe's read end, without a log file
    std::uint16_t port_ = 0;
    std::filesystem::path caFile_;
};

// A program run to its end: its exit status (WEXITSTATUS; -1 for a death by signal;
// std::nullopt when it was still running after the time-out, and then killed) and
// its standard output and error together.
struct CompletedRun {
    std::optional<int> exitStatus;
    std::string output;
};
CompletedRun runToCompletion(const std::vector<std::string>& args,
                             std::chrono::milliseconds timeout);

// The whole text of a file, empty when it cannot be read.
std::string readWholeFile(const std::filesystem::path& file);

}  // namespace cloudd::testing
