#include "backend/tests/cloudd_process.h"

#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <stdexcept>
#include <thread>
#include <vector>

namespace cloudd::testing {

CloudProcess::CloudProcess(const std::filesystem::path& dataDir,
                           const std::optional<std::filesystem::path>& seed) {
    int out[2];
    if (pipe(out) != 0)
        throw std::runtime_error("pipe failed");
    std::vector<std::string> args{
        CLOUDD_BINARY, "--data-dir", dataDir.string(), "--listen", "127.0.0.1:0", "--threads", "2"};
    if (seed) {
        args.push_back("--seed");
        args.push_back(seed->string());
    }
    pid_ = fork();
    if (pid_ < 0)
        throw std::runtime_error("fork failed");
    if (pid_ == 0) {
        dup2(out[1], STDOUT_FILENO);
        close(out[0]);
        close(out[1]);
        std::vector<char*> argv;
        for (auto& a : args)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        execv(argv[0], argv.data());
        _exit(127);
    }
    close(out[1]);
    stdoutFd_ = out[0];

    std::string text;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(15);
    while (text.find("cloudd: CA file ") == std::string::npos ||
           text.find('\n', text.find("cloudd: CA file ")) == std::string::npos) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            throw std::runtime_error("cloudd did not start in time: " + text);
        pollfd p{stdoutFd_, POLLIN, 0};
        if (poll(&p, 1, static_cast<int>(left.count())) <= 0)
            continue;
        char buffer[512];
        ssize_t n = read(stdoutFd_, buffer, sizeof buffer);
        if (n <= 0)
            throw std::runtime_error("cloudd exited at start: " + text);
        text.append(buffer, static_cast<std::size_t>(n));
    }
    std::size_t portAt = text.find("cloudd: port ") + 13;
    port_ = static_cast<std::uint16_t>(
        std::stoul(text.substr(portAt, text.find('\n', portAt) - portAt)));
    std::size_t caAt = text.find("cloudd: CA file ") + 16;
    caFile_ = text.substr(caAt, text.find('\n', caAt) - caAt);
}

CloudProcess::~CloudProcess() {
    if (pid_ > 0)
        signalAndWait(SIGKILL, std::chrono::seconds(5));
    if (stdoutFd_ >= 0)
        close(stdoutFd_);
}

std::optional<int> CloudProcess::signalAndWait(int signal, std::chrono::milliseconds timeout) {
    if (pid_ <= 0)
        return std::nullopt;
    kill(pid_, signal);
    auto deadline = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < deadline) {
        int status = 0;
        if (waitpid(pid_, &status, WNOHANG) == pid_) {
            pid_ = -1;
            return status;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return std::nullopt;
}

}  // namespace cloudd::testing
