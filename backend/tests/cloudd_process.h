#pragma once
// Runs the cloudd executable as a child process on a loopback port and reads the
// port and CA file it prints at start. Its output either comes through a pipe (read
// for the start lines only; its errors go to this process's) or is appended to a log
// file, so a test can read back everything the server logged across restarts.
// Optionally with a file-size limit on the child (SIGXFSZ ignored), which makes the
// database's writes fail the way a full disk does. Every wait is bounded; the
// destructor kills a child that is still running. Construct, use and destroy it on
// one thread.
//
// The members taking options are defined in this header: test programs and drivers
// compile either this folder's source or the integration runner's, not both.

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace cloudd::testing {

struct CloudProcessOptions {
    std::filesystem::path binary;  // the cloudd executable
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
    // The cloudd this program was built with, its output through a pipe.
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
inline std::string readWholeFile(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// ---- definitions ----

inline CloudProcess::CloudProcess(const CloudProcessOptions& options) {
    std::vector<std::string> args{options.binary.string(),
                                  "--data-dir",
                                  options.dataDir.string(),
                                  "--listen",
                                  "127.0.0.1:" + std::to_string(options.port),
                                  "--threads",
                                  std::to_string(options.ioThreads)};
    if (options.seed) {
        args.push_back("--seed");
        args.push_back(options.seed->string());
    }
    args.insert(args.end(), options.extraArgs.begin(), options.extraArgs.end());
    std::vector<char*> argv;
    for (auto& a : args) {
        argv.push_back(a.data());
    }
    argv.push_back(nullptr);

    // The child's standard output (and with a log file its errors too) goes to `outFd`.
    int outFd = -1;
    std::size_t logOffset = 0;
    std::filesystem::create_directories(options.dataDir);
    if (options.logFile) {
        logOffset = std::filesystem::exists(*options.logFile)
                        ? std::filesystem::file_size(*options.logFile)
                        : 0;
        outFd = open(options.logFile->c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
        if (outFd < 0) {
            throw std::runtime_error("cannot open the cloudd log file");
        }
    } else {
        int out[2];
        if (pipe2(out, O_CLOEXEC) != 0) {
            throw std::runtime_error("pipe failed");
        }
        stdoutFd_ = out[0];
        outFd = out[1];
    }
    const pid_t parent = getpid();
    pid_ = fork();
    if (pid_ < 0) {
        close(outFd);
        failStart("fork failed");
    }
    if (pid_ == 0) {
        // A test that dies (a sanitizer's halt, a crash) must not leave the child holding
        // its output open: the test runner would wait for it until its time-out.
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (getppid() != parent) {
            _exit(127);
        }
        dup2(outFd, STDOUT_FILENO);
        if (options.logFile) {
            dup2(outFd, STDERR_FILENO);
        }
        if (options.fileSizeLimit) {
            signal(SIGXFSZ, SIG_IGN);
            const rlimit limit{*options.fileSizeLimit, *options.fileSizeLimit};
            setrlimit(RLIMIT_FSIZE, &limit);
        }
        if (options.descriptorLimit) {
            setrlimit(RLIMIT_NOFILE, &*options.descriptorLimit);
        }
        execv(argv[0], argv.data());
        _exit(127);
    }
    close(outFd);

    std::string text;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    for (;;) {
        const bool outputOpen = readStartOutput(options, logOffset, text);
        if (parseStartLines(text)) {
            return;
        }
        int status = 0;
        if (waitpid(pid_, &status, WNOHANG) == pid_) {
            pid_ = -1;
            failStart("cloudd exited at start: " + text);
        }
        if (!outputOpen) {
            failStart("cloudd exited at start: " + text);
        }
        if (std::chrono::steady_clock::now() > deadline) {
            failStart("cloudd did not start in time: " + text);
        }
    }
}

inline CompletedRun runToCompletion(const std::vector<std::string>& args,
                                    std::chrono::milliseconds timeout) {
    std::vector<std::string> copies = args;
    std::vector<char*> argv;
    for (auto& a : copies) {
        argv.push_back(a.data());
    }
    argv.push_back(nullptr);
    int out[2];
    if (pipe2(out, O_CLOEXEC) != 0) {
        throw std::runtime_error("pipe failed");
    }
    const pid_t pid = fork();
    if (pid < 0) {
        close(out[0]);
        close(out[1]);
        throw std::runtime_error("fork failed");
    }
    if (pid == 0) {
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        dup2(out[1], STDOUT_FILENO);
        dup2(out[1], STDERR_FILENO);
        execv(argv[0], argv.data());
        _exit(127);
    }
    close(out[1]);
    CompletedRun run;
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (bool open = true; open;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            break;
        }
        pollfd p{out[0], POLLIN, 0};
        if (poll(&p, 1, static_cast<int>(left.count())) <= 0) {
            continue;
        }
        char buffer[512];
        const ssize_t n = read(out[0], buffer, sizeof buffer);
        if (n <= 0) {
            open = false;
        } else {
            run.output.append(buffer, static_cast<std::size_t>(n));
        }
    }
    close(out[0]);
    int status = 0;
    while (std::chrono::steady_clock::now() < deadline) {
        if (waitpid(pid, &status, WNOHANG) == pid) {
            run.exitStatus = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
            return run;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
    return run;
}

inline void CloudProcess::failStart(const std::string& message) {
    // The destructor does not run for a constructor that throws.
    if (pid_ > 0) {
        signalAndWait(SIGKILL, std::chrono::seconds(5));
    }
    if (stdoutFd_ >= 0) {
        close(stdoutFd_);
        stdoutFd_ = -1;
    }
    throw std::runtime_error(message);
}

inline bool CloudProcess::readStartOutput(const CloudProcessOptions& options, std::size_t logOffset,
                                          std::string& text) {
    if (options.logFile) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        text = readWholeFile(*options.logFile).substr(logOffset);
        return true;
    }
    pollfd p{stdoutFd_, POLLIN, 0};
    if (poll(&p, 1, 20) <= 0) {
        return true;
    }
    char buffer[512];
    const ssize_t n = read(stdoutFd_, buffer, sizeof buffer);
    if (n <= 0) {
        return false;
    }
    text.append(buffer, static_cast<std::size_t>(n));
    return true;
}

inline bool CloudProcess::parseStartLines(const std::string& text) {
    const std::string caMark = "cloudd: CA file ";
    const std::string portMark = "cloudd: port ";
    const std::size_t ca = text.find(caMark);
    const std::size_t portLine = text.find(portMark);
    if (ca == std::string::npos || text.find('\n', ca) == std::string::npos ||
        portLine == std::string::npos) {
        return false;
    }
    const std::size_t portAt = portLine + portMark.size();
    port_ = static_cast<std::uint16_t>(
        std::stoul(text.substr(portAt, text.find('\n', portAt) - portAt)));
    const std::size_t caAt = ca + caMark.size();
    caFile_ = text.substr(caAt, text.find('\n', caAt) - caAt);
    return true;
}

inline CloudProcess::~CloudProcess() {
    if (pid_ > 0) {
        signalAndWait(SIGKILL, std::chrono::seconds(5));
    }
    if (stdoutFd_ >= 0) {
        close(stdoutFd_);
    }
}

inline std::optional<int> CloudProcess::signalAndWait(int signal,
                                                      std::chrono::milliseconds timeout) {
    if (pid_ <= 0) {
        return std::nullopt;
    }
    kill(pid_, signal);
    const auto deadline = std::chrono::steady_clock::now() + timeout;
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
