#pragma once
// A child process with pipes to its standard input and output, for driving cloudctl
// from a test. Every wait is bounded; the destructor kills a child still running.

#include <sys/types.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace cloudctl::testing {

class ChildProcess {
  public:
    // Starts `args[0]` with `args`; its standard error stays the test's.
    explicit ChildProcess(std::vector<std::string> args);
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    // The next line of standard output without its line feed, or std::nullopt when
    // none came within `timeout` or the output ended.
    std::optional<std::string> readLine(std::chrono::milliseconds timeout);
    // Writes `line` and a line feed to standard input; false when the pipe is closed.
    bool writeLine(const std::string& line);
    void closeInput();
    // The exit status (WEXITSTATUS), -1 for a death by signal, std::nullopt when the
    // child did not end within `timeout`.
    std::optional<int> waitExit(std::chrono::milliseconds timeout);

  private:
    pid_t pid_ = -1;
    int inputFd_ = -1;
    int outputFd_ = -1;
    std::string buffered_;
    std::optional<int> exitStatus_;
};

}  // namespace cloudctl::testing
