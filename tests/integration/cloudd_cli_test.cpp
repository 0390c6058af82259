// The cloudd executable as a newcomer meets it: usage errors exit 2 and name what is
// wrong, a start that cannot succeed writes nothing and says why, a second cloudd on
// the same data directory names the first, and the descriptor limit is raised and the
// connection cap fitted to it.

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "backend/tests/built_files.h"
#include "backend/tests/cloudd_process.h"
#include "backend/tests/https_client.h"
#include "platform/testing/temp_directory.h"

namespace cloudd::testing {
namespace {

using namespace std::chrono_literals;

// Takes the arguments by value so the binary's path can be put in front of them as argv[0], then
// runs that command line to its end with 20 seconds as the limit.
CompletedRun cloudd(std::vector<std::string> args) {
    args.insert(args.begin(), builtClouddBinary().string());
    return runToCompletion(args, 20s);
}

TEST(CloudCommandLine, UsageErrorsExitTwoAndNameTheirCause) {
    platform::testing::TempDirectory dir;
    const std::string data = (dir.path() / "data").string();
    // Each case pairs a command line with text that must appear somewhere in the output. The empty
    // list stands for a start with no arguments at all.
    const struct {
        std::vector<std::string> args;
        const char* named;
    } cases[] = {
        {{"--bogus"}, "--bogus"},
        {{"--bogus", "--data-dir", data}, "--bogus"},
        {{}, "--data-dir is required"},
        {{"--data-dir", data, "stray"}, "stray"},
        {{"--data-dir", data, "--listen", "no-port"}, "--listen must be HOST:PORT"},
        {{"--data-dir", data, "--threads", "many"}, "--threads"},
        {{"--data-dir", data, "--max-connections", "0"}, "--max-connections"},
        {{"--data-dir", data, "--backoff-ms", "-5"}, "--backoff-ms"},
    };
    for (const auto& c : cases) {
        const CompletedRun run = cloudd(c.args);
        // Attaches the run's output to every failure reported in the rest of this pass, so a
        // failing case can be told from the others.
        SCOPED_TRACE(run.output);
        EXPECT_EQ(run.exitStatus, 2);
        EXPECT_NE(run.output.find(c.named), std::string::npos);
        // All cases share one temporary directory and the test itself never creates `data`, so a
        // directory left by one case would also fail this check in the cases after it.
        EXPECT_FALSE(std::filesystem::exists(data)) << "a usage error wrote the data directory";
    }
    // Asking for help is not an error: it exits 0, and the listing must mention these options.
    const CompletedRun help = cloudd({"--help"});
    EXPECT_EQ(help.exitStatus, 0);
    for (const char* option : {"--max-connections-per-peer", "--limit-loopback",
                               "--request-timeout-ms", "--login-failures-per-peer"}) {
        EXPECT_NE(help.output.find(option), std::string::npos) << option;
    }
}

TEST(CloudCommandLine, ABadSeedFileIsRefusedBeforeAnythingIsWritten) {
    platform::testing::TempDirectory dir;
    const std::filesystem::path data = dir.path() / "data";
    const std::filesystem::path broken = dir.path() / "broken.json";
    // The object and its array are never closed, so this file can be read but not parsed. The
    // other case names a file that is never created, which separates a read failure from a parse
    // failure.
    platform::testing::writeText(broken, "{\"games\": [");
    const struct {
        std::filesystem::path seed;
        std::string named;
    } cases[] = {
        {dir.path() / "missing.json", "missing.json: cannot be read"},
        {broken, "broken.json: not JSON"},
    };
    for (const auto& c : cases) {
        const CompletedRun run =
            cloudd({"--data-dir", data.string(), "--seed", c.seed.string(), "--threads", "1"});
        SCOPED_TRACE(run.output);
        // A well-formed command line whose start fails exits 1, as against 2 for a usage error.
        EXPECT_EQ(run.exitStatus, 1);
        EXPECT_NE(run.output.find(c.named), std::string::npos);
        EXPECT_FALSE(std::filesystem::exists(data));
    }
}

TEST(CloudCommandLine, ASecondCloudOnTheSameDataDirectoryNamesTheFirst) {
    platform::testing::TempDirectory dir;
    // `first` has to stay alive while the second run starts and ends, since the refusal depends on
    // a running process holding the directory.
    CloudProcess first(dir.path() / "data", shippedSeedFile());
    const CompletedRun second = cloudd({"--data-dir", (dir.path() / "data").string(), "--seed",
                                        shippedSeedFile().string(), "--threads", "1"});
    SCOPED_TRACE(second.output);
    EXPECT_EQ(second.exitStatus, 1);
    // The message must carry the pid of the process in possession, so the number is taken from
    // `first` and not from a fixed text.
    EXPECT_NE(second.output.find("in use by cloudd process " + std::to_string(first.pid())),
              std::string::npos);
    // A real request after the refused start shows that the first process still answers on its
    // port with its own certificate.
    const HttpResult locator = httpsRequest(
        "https://127.0.0.1:" + std::to_string(first.port()) + "/vantdevelopers/001-getvant3",
        first.caFile());
    EXPECT_EQ(locator.status, 200) << "the first one was disturbed: " << locator.error;
    // Once the first has ended, the directory is free again.
    ASSERT_TRUE(first.signalAndWait(SIGTERM, 10s));
    // The `first` object is still in scope here, but its process has ended, so a successful start
    // shows that ending the process is enough to free the directory.
    CloudProcess third(dir.path() / "data", shippedSeedFile());
    EXPECT_TRUE(third.running());
}

TEST(CloudCommandLine, ABusyPortIsNamedWithTheWayOut) {
    // SOCK_CLOEXEC keeps the listening socket out of the cloudd child, so this test process alone
    // holds the port.
    const int holder = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(holder, 0);
    // The port stays zero, which lets the kernel pick a free one at bind; getsockname then writes
    // the chosen port back into the same structure.
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::bind(holder, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(::listen(holder, 1), 0);
    socklen_t length = sizeof address;
    ::getsockname(holder, reinterpret_cast<sockaddr*>(&address), &length);
    const std::string busy = "127.0.0.1:" + std::to_string(ntohs(address.sin_port));

    platform::testing::TempDirectory dir;
    // The holder is closed only after this run has ended, so the port is taken for the whole
    // attempt.
    const CompletedRun run =
        cloudd({"--data-dir", (dir.path() / "data").string(), "--listen", busy, "--threads", "1"});
    ::close(holder);
    SCOPED_TRACE(run.output);
    EXPECT_EQ(run.exitStatus, 1);
    EXPECT_NE(run.output.find("cannot listen on " + busy), std::string::npos);
    EXPECT_NE(run.output.find("--listen 127.0.0.1:0"), std::string::npos);
}

TEST(CloudCommandLine, TheDescriptorLimitIsRaisedAndTheCapFittedToIt) {
    platform::testing::TempDirectory dir;
    CloudProcessOptions options;
    options.binary = builtClouddBinary();
    options.dataDir = dir.path() / "data";
    options.logFile = dir.path() / "cloudd.log";
    // A soft limit of 256 under a hard limit of 512 leaves room to raise the first, but no further
    // than 512.
    options.descriptorLimit = rlimit{256, 512};
    CloudProcess process(options);
    const std::string log = readWholeFile(*options.logFile);
    // The expected cap follows from the raised limit: 512 less 440 leaves 72 descriptors for
    // everything other than connections. A cap fitted to the old limit of 256 could not reach 440.
    EXPECT_NE(log.find("descriptor limit 512 (was 256; hard limit 512)"), std::string::npos) << log;
    // 512 less the descriptors kept for the listener, the threads' queues and the files.
    EXPECT_NE(log.find("at most 440 connections"), std::string::npos) << log;
}

}  // namespace
}  // namespace cloudd::testing
