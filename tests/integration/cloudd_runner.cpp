#include "tests/integration/cloudd_runner.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <iterator>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <thread>

namespace integration {

std::string readWholeFile(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

const SeedGame& seedGame() {
    static const SeedGame game = [] {
        std::ifstream in(CLOUDD_SEED_FILE);
        const auto seed = nlohmann::json::parse(in);
        const auto& first = seed.at("games").at(0);
        SeedGame out;
        out.gguid = first.at("gguid").get<std::string>();
        out.certificateHex = first.at("certificate").get<std::string>();
        for (std::size_t i = 0; i + 1 < out.certificateHex.size(); i += 2) {
            out.certificate.push_back(static_cast<std::uint8_t>(
                std::stoul(out.certificateHex.substr(i, 2), nullptr, 16)));
        }
        return out;
    }();
    return game;
}

CloudRunner::CloudRunner(CloudOptions options) {
    std::filesystem::create_directories(options.dataDir);
    const std::size_t startOffset =
        std::filesystem::exists(options.logFile) ? std::filesystem::file_size(options.logFile) : 0;
    std::vector<std::string> args{CLOUDD_BINARY,
                                  "--data-dir",
                                  options.dataDir.string(),
                                  "--listen",
                                  "127.0.0.1:" + std::to_string(options.port),
                                  "--threads",
                                  "2",
                                  "--seed",
                                  CLOUDD_SEED_FILE};
    args.insert(args.end(), options.extraArgs.begin(), options.extraArgs.end());
    std::vector<char*> argv;
    for (auto& a : args) {
        argv.push_back(a.data());
    }
    argv.push_back(nullptr);
    const int logFd =
        open(options.logFile.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    if (logFd < 0) {
        throw std::runtime_error("cannot open the cloudd log file");
    }
    pid_ = fork();
    if (pid_ < 0) {
        close(logFd);
        throw std::runtime_error("fork failed");
    }
    if (pid_ == 0) {
        dup2(logFd, STDOUT_FILENO);
        dup2(logFd, STDERR_FILENO);
        if (options.fileSizeLimit) {
            signal(SIGXFSZ, SIG_IGN);
            rlimit limit{*options.fileSizeLimit, *options.fileSizeLimit};
            setrlimit(RLIMIT_FSIZE, &limit);
        }
        execv(argv[0], argv.data());
        _exit(127);
    }
    close(logFd);

    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    const std::string caMark = "cloudd: CA file ";
    const std::string portMark = "cloudd: port ";
    for (;;) {
        const std::string text = readWholeFile(options.logFile).substr(startOffset);
        const std::size_t ca = text.find(caMark);
        if (ca != std::string::npos && text.find('\n', ca) != std::string::npos) {
            const std::size_t portAt = text.find(portMark) + portMark.size();
            port_ = static_cast<std::uint16_t>(
                std::stoul(text.substr(portAt, text.find('\n', portAt) - portAt)));
            const std::size_t caAt = ca + caMark.size();
            caFile_ = text.substr(caAt, text.find('\n', caAt) - caAt);
            return;
        }
        int status = 0;
        if (waitpid(pid_, &status, WNOHANG) == pid_) {
            pid_ = -1;
            throw std::runtime_error("cloudd exited at start: " + text);
        }
        if (std::chrono::steady_clock::now() > deadline) {
            throw std::runtime_error("cloudd did not start in time: " + text);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

CloudRunner::~CloudRunner() {
    if (pid_ > 0) {
        signalAndWait(SIGKILL, std::chrono::seconds(5));
    }
}

std::optional<int> CloudRunner::signalAndWait(int signal, std::chrono::milliseconds timeout) {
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

}  // namespace integration
