// The child-process fixture against stand-in programs: how it reads the start lines
// through a pipe or from a log file shared across starts, and how it fails.

#include "backend/tests/cloudd_process.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include "platform/testing/temp_directory.h"

namespace cloudd::testing {
namespace {

// The scripts, the data directory and the log all live in dir_, so a log is shared only by the
// starts within one test.
class CloudProcessTest : public ::testing::Test {
  protected:
    // A stand-in for cloudd: a shell script with `body`.
    std::filesystem::path script(const std::string& name, const std::string& body) {
        const auto file = dir_.path() / name;
        // The fixture runs this file through execv and not through a shell, so it needs the
        // interpreter line and the execute permission set below.
        platform::testing::writeText(file, "#!/bin/sh\n" + body + "\n");
        ::chmod(file.c_str(), 0700);
        return file;
    }
    CloudProcessOptions options(const std::filesystem::path& binary, bool withLog) {
        CloudProcessOptions o;
        o.binary = binary;
        o.dataDir = dir_.path() / "data";
        if (withLog) {
            o.logFile = dir_.path() / "cloudd.log";
        }
        return o;
    }
    // The final exec puts sleep in the shell's place under the same pid, so the fixture's signal
    // reaches the process that holds the output open, and no orphan is left.
    static std::string startLines(int port) {
        return "echo 'cloudd: port " + std::to_string(port) + "'; echo 'cloudd: CA file /ca/" +
               std::to_string(port) + ".pem'; exec sleep 30";
    }

    platform::testing::TempDirectory dir_;
};

TEST_F(CloudProcessTest, ReadsPortAndCaFileThroughEitherChannel) {
    for (const bool withLog : {false, true}) {
        CloudProcess process(options(script("a", startLines(4321)), withLog));
        EXPECT_EQ(process.port(), 4321) << withLog;
        EXPECT_EQ(process.caFile(), "/ca/4321.pem") << withLog;
        EXPECT_TRUE(process.running());
        const auto status = process.signalAndWait(SIGTERM, std::chrono::seconds(5));
        ASSERT_TRUE(status.has_value());
        EXPECT_TRUE(WIFSIGNALED(*status));
        EXPECT_FALSE(process.running());
        // The child is already reaped, so this returns at once instead of waiting out its second.
        EXPECT_FALSE(process.signalAndWait(SIGTERM, std::chrono::seconds(1)).has_value());
    }
}

TEST_F(CloudProcessTest, ALaterStartReadsOnlyItsOwnLinesOfTheSharedLog) {
    { CloudProcess first(options(script("first", startLines(1111)), true)); }
    // During the 0.2 s pause the log holds only the first start's lines. A fixture that read from
    // the beginning of the file would find port 1111 there and return too early.
    CloudProcess second(options(script("second", "sleep 0.2; " + startLines(2222)), true));
    EXPECT_EQ(second.port(), 2222);
    const std::string log = readWholeFile(dir_.path() / "cloudd.log");
    EXPECT_NE(log.find("cloudd: port 1111"), std::string::npos) << log;
    EXPECT_NE(log.find("cloudd: port 2222"), std::string::npos) << log;
}

TEST_F(CloudProcessTest, ArgumentsNameTheDataDirectorySeedAndExtras) {
    // $1 is --data-dir, so $2 is the directory itself, which the fixture creates before the fork.
    // The script writes the file before its start lines, so it is complete once the constructor
    // returns.
    auto o = options(script("args", "echo \"$@\" > \"$2/args\"; " + startLines(7)), false);
    o.seed = "/seed.json";
    o.extraArgs = {"--keepalive-ms", "200"};
    o.port = 9;
    CloudProcess process(o);
    EXPECT_EQ(platform::testing::readText(o.dataDir / "args"),
              "--data-dir " + o.dataDir.string() +
                  " --listen 127.0.0.1:9 --threads 2 --seed /seed.json --keepalive-ms 200\n");
}

TEST_F(CloudProcessTest, AChildThatEndsOrStaysSilentIsReportedAndNotLeftRunning) {
    // The first two print the port but no CA file, so the start is never complete. The third
    // closes its output and lives on, which the fixture sees as end of file and answers by killing
    // it.
    const struct {
        const char* name;
        const char* body;
        bool withLog;
    } cases[] = {
        {"exits", "echo 'cloudd: port 1'; exit 3", false},
        {"exits-logged", "echo 'cloudd: port 1'; exit 3", true},
        {"closes-output", "exec >&-; exec sleep 30", false},
    };
    for (const auto& c : cases) {
        try {
            CloudProcess process(options(script(c.name, c.body), c.withLog));
            ADD_FAILURE() << c.name << " started";
        } catch (const std::runtime_error& e) {
            EXPECT_NE(std::string(e.what()).find("cloudd exited at start"), std::string::npos)
                << c.name << ": " << e.what();
        }
        // Whatever it was, the fixture reaped it: no child of ours is left.
        int status = 0;
        // With no children at all waitpid gives -1; a child still running would give 0.
        EXPECT_EQ(::waitpid(-1, &status, WNOHANG), -1) << c.name;
    }
}

}  // namespace
}  // namespace cloudd::testing
