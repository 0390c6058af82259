/*
 * Starts a program with fork and execv and talks to it through two pipes, one per direction. The
 * parent keeps one end of each pipe: lines written go to the child's standard input, and bytes
 * read collect in a buffer from which whole lines are cut. The exit status is collected once and
 * then remembered, which the destructor relies on to decide whether there is still something to
 * kill.
 */
#include "tests/integration/child_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <stdexcept>
#include <thread>

namespace cloudctl::testing {

ChildProcess::ChildProcess(std::vector<std::string> args) {
    int input[2];
    int output[2];
    // Close-on-exec keeps these descriptors out of the executed program and of other children.
    // Otherwise a stray copy of a write end would stay open and the reader would not see end of
    // file.
    if (pipe2(input, O_CLOEXEC) != 0 || pipe2(output, O_CLOEXEC) != 0) {
        throw std::runtime_error("pipe failed");
    }
    const pid_t parent = getpid();
    pid_ = fork();
    if (pid_ < 0) {
        throw std::runtime_error("fork failed");
    }
    if (pid_ == 0) {
        // A test that dies (a sanitizer's halt, a crash) must not leave the child holding
        // its output open: the test runner would wait for it until its time-out.
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        // The death signal covers only a parent that dies after the prctl call. A changed parent
        // id shows that it died before, between fork and prctl.
        if (getppid() != parent) {
            _exit(127);
        }
        // The copies made by dup2 do not carry the close-on-exec flag, so they survive execv.
        dup2(input[0], STDIN_FILENO);
        dup2(output[1], STDOUT_FILENO);
        std::vector<char*> argv;
        for (auto& a : args) {
            argv.push_back(a.data());
        }
        argv.push_back(nullptr);
        execv(argv[0], argv.data());
        _exit(127);
    }
    close(input[0]);
    close(output[1]);
    inputFd_ = input[1];
    outputFd_ = output[0];
}

ChildProcess::~ChildProcess() {
    closeInput();
    if (pid_ > 0 && !exitStatus_) {
        kill(pid_, SIGKILL);
        waitExit(std::chrono::seconds(5));
    }
    if (outputFd_ >= 0) {
        close(outputFd_);
    }
}

std::optional<std::string> ChildProcess::readLine(std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (true) {
        // Buffered data is looked at before the pipe: one read may bring several lines, and
        // "a\nb\n" serves two calls.
        if (const auto newline = buffered_.find('\n'); newline != std::string::npos) {
            std::string line = buffered_.substr(0, newline);
            buffered_.erase(0, newline + 1);
            return line;
        }
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            return std::nullopt;
        }
        pollfd p{outputFd_, POLLIN, 0};
        const int ready = poll(&p, 1, static_cast<int>(left.count()));
        if (ready <= 0) {
            continue;
        }
        char buffer[4096];
        const ssize_t n = read(outputFd_, buffer, sizeof buffer);
        if (n <= 0) {
            return std::nullopt;
        }
        buffered_.append(buffer, static_cast<std::size_t>(n));
    }
}

bool ChildProcess::writeLine(const std::string& line) {
    if (inputFd_ < 0) {
        return false;
    }
    const std::string text = line + "\n";
    std::size_t written = 0;
    while (written < text.size()) {
        const ssize_t n = write(inputFd_, text.data() + written, text.size() - written);
        if (n <= 0) {
            return false;
        }
        written += static_cast<std::size_t>(n);
    }
    return true;
}

void ChildProcess::closeInput() {
    if (inputFd_ >= 0) {
        close(inputFd_);
        inputFd_ = -1;
    }
}

std::optional<int> ChildProcess::waitExit(std::chrono::milliseconds timeout) {
    if (exitStatus_) {
        return exitStatus_;
    }
    // waitpid is polled every 10 ms because it has no time-out of its own.
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < deadline) {
        int status = 0;
        if (waitpid(pid_, &status, WNOHANG) == pid_) {
            exitStatus_ = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
            return exitStatus_;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return std::nullopt;
}

}  // namespace cloudctl::testing
