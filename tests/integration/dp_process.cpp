/*
 * Runs a program as a child process and tracks it through `pid_`, which is positive from a
 * successful fork until the child has been reaped. Signalling, waiting and destruction all go
 * through the same polling wait, which clears `pid_` once it collects the status. The free
 * functions prepare the settings file that such a child reads and count text in the log it leaves
 * behind.
 */
#include "tests/integration/dp_process.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <nlohmann/json.hpp>
#include <stdexcept>
#include <thread>

#include "backend/tests/cloudd_process.h"
#include "platform/testing/temp_directory.h"

namespace integration {

DpProcess::DpProcess(const std::filesystem::path& binary, const std::vector<std::string>& args,
                     const std::filesystem::path& logFile) {
    std::vector<std::string> all{binary.string()};
    all.insert(all.end(), args.begin(), args.end());
    // These pointers refer to the strings' own buffers, so `all` must not change or go away before
    // execv. The list ends with the null pointer execv requires.
    std::vector<char*> argv;
    for (auto& arg : all) {
        argv.push_back(arg.data());
    }
    argv.push_back(nullptr);
    const int out = ::open(logFile.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    if (out < 0) {
        throw std::runtime_error("cannot open the dp log file " + logFile.string());
    }
    // Taken before the fork so the child can notice a parent that died before the death signal was
    // set up: getppid then gives another pid, and the child exits with 127.
    const pid_t parent = ::getpid();
    pid_ = ::fork();
    if (pid_ == 0) {
        // A test that halts must not leave the DP running with its log open.
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (::getppid() != parent) {
            ::_exit(127);
        }
        ::dup2(out, STDOUT_FILENO);
        ::dup2(out, STDERR_FILENO);
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    ::close(out);
    if (pid_ < 0) {
        throw std::runtime_error("fork failed");
    }
}

DpProcess::~DpProcess() {
    if (pid_ > 0) {
        // SIGKILL cannot be caught, and the wait also reaps the child so that it does not stay a
        // zombie.
        signalAndWait(SIGKILL, std::chrono::seconds(5));
    }
}

std::optional<int> DpProcess::signalAndWait(int signal, std::chrono::milliseconds timeout) {
    if (pid_ <= 0) {
        return std::nullopt;
    }
    ::kill(pid_, signal);
    return waitExit(timeout);
}

std::optional<int> DpProcess::waitExit(std::chrono::milliseconds timeout) {
    if (pid_ <= 0) {
        return std::nullopt;
    }
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    // Polls every 10 ms because waitpid has no timeout of its own; WNOHANG makes it return at once
    // while the child still runs.
    while (std::chrono::steady_clock::now() < deadline) {
        int status = 0;
        if (::waitpid(pid_, &status, WNOHANG) == pid_) {
            // Once reaped, the pid may be given to another process, so it is forgotten here. Later
            // signals and the destructor then do nothing, and running() turns false; until then a
            // child that has already exited still counts as running.
            pid_ = -1;
            return status;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // On a timeout `pid_` is kept, so the caller can wait again or send a stronger signal.
    return std::nullopt;
}

void writeDpSettings(const std::filesystem::path& file, const cloudd::testing::CloudProcess& cloud,
                     const std::string& password, const std::filesystem::path& store) {
    const nlohmann::json settings{{"host", "127.0.0.1:" + std::to_string(cloud.port())},
                                  {"caFile", cloud.caFile().string()},
                                  {"password", password},
                                  {"store", store.string()},
                                  {"reconnectFirstMs", 200},
                                  {"reconnectMaxMs", 1000}};
    platform::testing::writeText(file, settings.dump());
    std::filesystem::permissions(
        file, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
}

std::size_t occurrences(const std::filesystem::path& file, const std::string& text) {
    const std::string content = cloudd::testing::readWholeFile(file);
    std::size_t count = 0;
    // Each search resumes after the whole match, so overlapping matches count once: "aa" in "aaa"
    // gives 1. `text` must not be empty, or the position would never advance.
    for (std::size_t at = content.find(text); at != std::string::npos;
         at = content.find(text, at + text.size())) {
        ++count;
    }
    return count;
}

}  // namespace integration
