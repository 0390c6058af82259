// The SDK as another project meets it: `cmake --install` of this build into a temporary
// prefix, then a project outside this one (install_consumer/) configured against the
// installed package alone, built, and run against a cloudd child process: it starts the
// SDK, logs in, sends itself a private message and shuts down.

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <regex>
#include <set>

#include "tests/integration/cloud_fixture.h"
#include "tests/integration/scoped_environment.h"

namespace integration {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

constexpr auto kStepTimeout = 180s;

// The headers a program includes; everything else installed must be reached from them.
const std::vector<std::string> kPublicHeaders{"sdk/sdk.h", "platform/engine/headless_runner.h",
                                              "platform/log/log.h"};

// Runs a step of the install and its use; fails the test, with the step's output, when
// it does not end with 0 in time.
void runStep(const std::string& what, const std::vector<std::string>& args) {
    const auto started = std::chrono::steady_clock::now();
    const auto run = cloudd::testing::runToCompletion(args, kStepTimeout);
    const auto took = std::chrono::duration<double>(std::chrono::steady_clock::now() - started);
    std::cout << what << ": " << took.count() << " s\n";
    ASSERT_EQ(run.exitStatus, 0) << what << " failed:\n" << run.output;
}

// The headers reached from kPublicHeaders through quoted includes inside `root`, and
// every quoted include that names a file missing there.
std::pair<std::set<std::string>, std::set<std::string>> reachableHeaders(const fs::path& root) {
    std::set<std::string> reached;
    std::set<std::string> missing;
    std::vector<std::string> todo = kPublicHeaders;
    const std::regex include(R"re(^\s*#\s*include\s*"([^"]+)")re");
    while (!todo.empty()) {
        const std::string header = todo.back();
        todo.pop_back();
        if (reached.contains(header) || missing.contains(header)) {
            continue;
        }
        std::ifstream in(root / header);
        if (!in) {
            missing.insert(header);
            continue;
        }
        reached.insert(header);
        for (std::string line; std::getline(in, line);) {
            std::smatch match;
            if (std::regex_search(line, match, include)) {
                todo.push_back(match[1]);
            }
        }
    }
    return {reached, missing};
}

class InstalledSdk : public CloudFixture {};

TEST_F(InstalledSdk, AnOutsideProjectBuildsOnTheInstalledPackageAndTalksToCloudd) {
    const fs::path prefix = dir_.path() / "prefix";
    const fs::path consumerBuild = dir_.path() / "consumer";
    runStep("install", {CMAKE_COMMAND, "--install", BEAVER_BUILD_DIR, "--prefix", prefix.string(),
                        "--component", "sdk"});
    ASSERT_FALSE(HasFatalFailure());

    // Only the public headers and what they include, all of it there.
    const fs::path includeRoot = prefix / "include" / "beaver-sdk";
    const auto [reached, missing] = reachableHeaders(includeRoot);
    EXPECT_TRUE(missing.empty()) << "included but not installed: " << *missing.begin();
    std::set<std::string> installed;
    for (const auto& entry : fs::recursive_directory_iterator(includeRoot)) {
        if (entry.is_regular_file()) {
            installed.insert(fs::relative(entry.path(), includeRoot).string());
        }
    }
    EXPECT_EQ(installed, reached) << "installed headers that no public header includes";
    for (const auto& entry : fs::directory_iterator(prefix / "lib" / "beaver-sdk")) {
        const std::string name = entry.path().filename().string();
        EXPECT_EQ(name.find("test"), std::string::npos) << "installed " << name;
    }
    EXPECT_TRUE(fs::exists(prefix / "lib/cmake/beaver-sdk/beaver-sdk-config-version.cmake"));

    std::vector<std::string> configure{CMAKE_COMMAND,
                                       "-S",
                                       INSTALL_CONSUMER_SOURCE_DIR,
                                       "-B",
                                       consumerBuild.string(),
                                       "-G",
                                       CMAKE_GENERATOR,
                                       "-DCMAKE_MAKE_PROGRAM=" CMAKE_MAKE_PROGRAM,
                                       "-DCMAKE_CXX_COMPILER=" CMAKE_CXX_COMPILER,
                                       "-DCMAKE_BUILD_TYPE=Debug",
                                       "-DCMAKE_PREFIX_PATH=" + prefix.string()};
    if (std::string(CMAKE_CXX_COMPILER_LAUNCHER).size() > 0) {
        configure.push_back("-DCMAKE_CXX_COMPILER_LAUNCHER=" CMAKE_CXX_COMPILER_LAUNCHER);
    }
    runStep("configure", configure);
    ASSERT_FALSE(HasFatalFailure());
    runStep("build", {CMAKE_COMMAND, "--build", consumerBuild.string()});
    ASSERT_FALSE(HasFatalFailure());

    const std::string password = "Inst4ll3d";
    watch(password);
    registerAccount("mona15", password);
    const SeedGame& game = shippedSeedGame();
    const fs::path gameFile = dir_.path() / "game.txt";
    std::ofstream(gameFile) << game.gguid << "\n" << game.certificateHex << "\n";
    fs::permissions(gameFile, fs::perms::owner_read | fs::perms::owner_write);

    const cloudctl::testing::ScopedEnvironment environment({{"CONSUMER_PASSWORD", password}});
    const auto run =
        cloudd::testing::runToCompletion({(consumerBuild / "install_consumer").string(),
                                          "127.0.0.1:" + std::to_string(cloud_->port()),
                                          cloud_->caFile().string(), gameFile.string(), "mona15"},
                                         60s);
    EXPECT_EQ(run.exitStatus, 0) << run.output;
    EXPECT_NE(run.output.find("completion 0"), std::string::npos) << run.output;
    EXPECT_NE(run.output.find("received: 兌換@拿鐵兌換券"), std::string::npos) << run.output;
    // The SDK's log reached the program's sink.
    EXPECT_NE(run.output.find("sdk info: cloud: SDK started"), std::string::npos) << run.output;
    for (const std::string& secret : {password, game.gguid, game.certificateHex.substr(0, 24)}) {
        EXPECT_EQ(run.output.find(secret), std::string::npos) << run.output;
    }
}

}  // namespace
}  // namespace integration
