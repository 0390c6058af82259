/*
 * Starts a child program with fork and execv, collects what it prints and reaps it. The
 * CloudProcess constructor builds the arguments, opens the log or a pipe, forks, then repeats
 * readStartOutput and parseStartLines until the port and CA file are known or failStart throws.
 * pid_ is positive only while a child is not yet reaped, and signalAndWait, failStart and the
 * destructor signal it only then. runToCompletion stands apart, with its own pipe and one deadline
 * for output and exit.
 */
#include "backend/tests/cloudd_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <iterator>
#include <stdexcept>
#include <thread>

#include "backend/tests/built_files.h"

namespace cloudd::testing {
namespace {

// Leaves `binary` empty, which the other constructor replaces with this build's executable.
CloudProcessOptions builtCloudd(const std::filesystem::path& dataDir,
                                const std::optional<std::filesystem::path>& seed) {
    CloudProcessOptions options;
    options.dataDir = dataDir;
    options.seed = seed;
    return options;
}

}  // namespace

std::string readWholeFile(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

CloudProcess::CloudProcess(const std::filesystem::path& dataDir,
                           const std::optional<std::filesystem::path>& seed)
    : CloudProcess(builtCloudd(dataDir, seed)) {}

CloudProcess::CloudProcess(const CloudProcessOptions& options) {
    const std::filesystem::path binary =
        options.binary.empty() ? builtClouddBinary() : options.binary;
    std::vector<std::string> args{binary.string(),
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
    // execv wants writable char pointers, so argv points into the strings of `args`, which must
    // not change from here on.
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
        // The log may hold earlier runs; its size before the fork marks where this child's own
        // lines begin.
        logOffset = std::filesystem::exists(*options.logFile)
                        ? std::filesystem::file_size(*options.logFile)
                        : 0;
        outFd = open(options.logFile->c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
        if (outFd < 0) {
            throw std::runtime_error("cannot open the cloudd log file");
        }
    } else {
        int out[2];
        // With O_CLOEXEC, children started later do not inherit the write end; a stray copy would
        // hold back the end of file.
        if (pipe2(out, O_CLOEXEC) != 0) {
            throw std::runtime_error("pipe failed");
        }
        stdoutFd_ = out[0];
        outFd = out[1];
    }
    const pid_t parent = getpid();
    pid_ = fork();
    if (pid_ < 0) {
        // outFd is a local, so failStart cannot close it; it closes only the read end kept in
        // stdoutFd_.
        close(outFd);
        failStart("fork failed");
    }
    if (pid_ == 0) {
        // A test that dies (a sanitizer's halt, a crash) must not leave the child holding
        // its output open: the test runner would wait for it until its time-out.
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        // The death signal covers only a parent that dies after prctl; one that died before it
        // shows as a changed parent pid.
        if (getppid() != parent) {
            _exit(127);
        }
        dup2(outFd, STDOUT_FILENO);
        if (options.logFile) {
            dup2(outFd, STDERR_FILENO);
        }
        if (options.fileSizeLimit) {
            // An ignored signal stays ignored across execv, so a write past the limit fails with
            // EFBIG instead of ending the child. The limit holds for the log file too.
            signal(SIGXFSZ, SIG_IGN);
            const rlimit limit{*options.fileSizeLimit, *options.fileSizeLimit};
            setrlimit(RLIMIT_FSIZE, &limit);
        }
        if (options.descriptorLimit) {
            setrlimit(RLIMIT_NOFILE, &*options.descriptorLimit);
        }
        execv(argv[0], argv.data());
        // Reached only when execv failed; _exit skips the exit handlers and buffered output copied
        // from the parent.
        _exit(127);
    }
    // While the parent held its own write end, the pipe would not report end of file after the
    // child's death.
    close(outFd);

    std::string text;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    for (;;) {
        const bool outputOpen = readStartOutput(options, logOffset, text);
        // Parsed before the exit check, so a child that printed both lines and then ended still
        // counts as started.
        if (parseStartLines(text)) {
            return;
        }
        int status = 0;
        if (waitpid(pid_, &status, WNOHANG) == pid_) {
            // The child is reaped and its pid may be reused, so failStart must not signal it.
            pid_ = -1;
            failStart("cloudd exited at start: " + text);
        }
        // The pipe has ended but the child is not reaped, for example because it closed its output
        // and runs on; failStart kills it.
        if (!outputOpen) {
            failStart("cloudd exited at start: " + text);
        }
        if (std::chrono::steady_clock::now() > deadline) {
            failStart("cloudd did not start in time: " + text);
        }
    }
}

// Drains the pipe to its end first, then polls for the exit every 10 ms; a program that filled an
// unread pipe would block and not finish. Both phases share the deadline: with 5 s allowed and
// output ending after 4 s, 1 s is left for the exit.
CompletedRun runToCompletion(const std::vector<std::string>& args,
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
        // A time-out and an interrupted poll both go back to the top, where the time left is
        // worked out again.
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
    // SIGKILL cannot be caught, so the wait may block here; exitStatus stays empty to mark the
    // time-out.
    kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
    return run;
}

void CloudProcess::failStart(const std::string& message) {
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

// With a log file, each call replaces `text` with everything after logOffset and returns true,
// since a file shows no end of output; the constructor's waitpid notices the exit. With a pipe, it
// appends one read of up to 512 bytes, and 20 ms of silence returns true with `text` unchanged.
bool CloudProcess::readStartOutput(const CloudProcessOptions& options, std::size_t logOffset,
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

bool CloudProcess::parseStartLines(const std::string& text) {
    const std::string caMark = "cloudd: CA file ";
    const std::string portMark = "cloudd: port ";
    const std::size_t ca = text.find(caMark);
    const std::size_t portLine = text.find(portMark);
    // The newline is sought after the CA mark, so a path cut short by a partial read is not taken.
    // When the port line comes first, that newline also shows the port is complete.
    if (ca == std::string::npos || text.find('\n', ca) == std::string::npos ||
        portLine == std::string::npos) {
        return false;
    }
    const std::size_t portAt = portLine + portMark.size();
    // For "cloudd: port 4321" at the start of the text, portAt is 13 and the newline is at 17, so
    // four characters are converted.
    port_ = static_cast<std::uint16_t>(
        std::stoul(text.substr(portAt, text.find('\n', portAt) - portAt)));
    const std::size_t caAt = ca + caMark.size();
    caFile_ = text.substr(caAt, text.find('\n', caAt) - caAt);
    return true;
}

CloudProcess::~CloudProcess() {
    if (pid_ > 0) {
        signalAndWait(SIGKILL, std::chrono::seconds(5));
    }
    if (stdoutFd_ >= 0) {
        close(stdoutFd_);
    }
}

// Forgets the pid once the child is reaped, so later calls return std::nullopt without sending
// anything. After a time-out pid_ is kept, so a caller can try SIGTERM first and SIGKILL next.
std::optional<int> CloudProcess::signalAndWait(int signal, std::chrono::milliseconds timeout) {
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
