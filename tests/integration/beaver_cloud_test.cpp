// The game program itself against a real cloudd on loopback, played by UI scripts: a
// login with the form, then a restart of the program with the same data directory that
// logs in by itself with the remembered account; the shipped example script. The
// program's log is checked for the password.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <fstream>
#include <nlohmann/json.hpp>

#include "tests/integration/child_process.h"
#include "tests/integration/cloud_fixture.h"

namespace integration {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using nlohmann::json;

const fs::path kAssets = BEAVER_ASSETS;

class BeaverProgram : public CloudFixture {
  protected:
    void SetUp() override {
        CloudFixture::SetUp();
        // The shipped settings aimed at this cloudd, trusting its CA.
        std::ifstream in(kAssets / "settings/dev.json");
        json settings = json::parse(in);
        settings["webApiHost"] = "127.0.0.1:" + std::to_string(cloud_->port());
        settings["extraCaFile"] = cloud_->caFile().string();
        settingsFile_ = dir_.path() / "settings.json";
        std::ofstream(settingsFile_) << settings.dump();
    }

    struct Run {
        std::optional<int> status;
        std::vector<std::string> output;  // standard output, line by line
        std::string log;                  // standard error
    };
    // One run of beaver on the device `device` playing `script` (a store's with `merchant`).
    Run play(const std::string& device, const std::string& script, const fs::path& workDir,
             bool merchant = false) {
        const fs::path scriptFile = dir_.path() / (device + "-" + std::to_string(runs_) + ".txt");
        std::ofstream(scriptFile) << script;
        const fs::path logFile = dir_.path() / ("beaver-" + std::to_string(runs_++) + ".log");
        fs::create_directories(workDir);
        // The log goes to a file of its own, so that it can be searched for secrets.
        const std::string command =
            "cd '" + workDir.string() + "' && exec '" BEAVER_BINARY "' --headless" +
            std::string(merchant ? " --merchant" : "") + " --data-dir '" +
            (dir_.path() / device).string() + "' --settings '" + settingsFile_.string() +
            "' --script '" + scriptFile.string() + "' 2> '" + logFile.string() + "'";
        cloudctl::testing::ChildProcess beaver({"/bin/sh", "-c", command});
        Run run;
        while (const auto line = beaver.readLine(60s)) {
            run.output.push_back(*line);
        }
        run.status = beaver.waitExit(10s);
        run.log = readWholeFile(logFile);
        logs_.push_back(logFile);  // watched for secrets with cloudd's logs
        return run;
    }
    static bool printed(const Run& run, const std::string& line) {
        return std::find(run.output.begin(), run.output.end(), line) != run.output.end();
    }

    fs::path settingsFile_;
    int runs_ = 0;
};

TEST_F(BeaverProgram, ARestartLogsInByItselfWithTheRememberedAccount) {
    watch("Sesame42");
    registerAccount("olga15", "Sesame42");
    const Run first = play("phone", R"(timeout 20
type Dunvel/UI/登入panel/Form/Account olga15
type Dunvel/UI/登入panel/Form/Password Sesame42
tap Dunvel/UI/登入panel/Form/LoginButton
wait-hidden Dunvel/UI/登入panel
wait-hidden Dunvel/UI/LoadingblockPanel
echo logged in
)",
                           dir_.path());
    ASSERT_EQ(first.status, 0) << first.log;
    EXPECT_TRUE(printed(first, "logged in"));

    // The device remembers the account, its password only in the protected storage.
    const fs::path device = dir_.path() / "phone";
    const std::string preferences = readWholeFile(device / "preferences.json");
    EXPECT_NE(preferences.find("olga15"), std::string::npos) << preferences;
    EXPECT_EQ(preferences.find("Sesame42"), std::string::npos);
    struct stat secrets {};
    ASSERT_EQ(stat((device / "secrets.json").c_str(), &secrets), 0);
    EXPECT_EQ(secrets.st_mode & 0777, 0600u);

    const Run second = play("phone", R"(timeout 20
wait-hidden Dunvel/UI/登入panel
wait-hidden Dunvel/UI/LoadingblockPanel
print Dunvel/UI/登入panel/Form/Password
tap Canvas/StartButton
wait-text Canvas/Account/Name ^olga15$
print Canvas/Account/Name
wait-text Canvas/TopBar/Carrots/Value ^100$
)",
                            dir_.path());
    ASSERT_EQ(second.status, 0) << second.log;
    EXPECT_TRUE(printed(second, "Dunvel/UI/登入panel/Form/Password: ********"));
    EXPECT_TRUE(printed(second, "Canvas/Account/Name: olga15"));
    EXPECT_NE(second.log.find("登入成功"), std::string::npos);

    // Another device on the same machine remembers nothing.
    const Run other = play("tablet", "timeout 3\nwait-hidden Dunvel/UI/登入panel\n", dir_.path());
    EXPECT_EQ(other.status, 1);
    EXPECT_NE(other.log.find(":2: wait-hidden Dunvel/UI/登入panel: timed out after 3 s"),
              std::string::npos)
        << other.log;
}

TEST_F(BeaverProgram, TheExampleScriptPlaysAgainstTheShippedSeed) {
    std::ifstream in(fs::path(BEAVER_SOURCE_DIR) / "apps/beaver/scripts/login.txt");
    const std::string script((std::istreambuf_iterator<char>(in)),
                             std::istreambuf_iterator<char>());
    const fs::path work = dir_.path() / "example";
    const Run run = play("example-device", script, work);
    ASSERT_EQ(run.status, 0) << run.log;
    EXPECT_TRUE(fs::exists(work / "home.png"));
    ASSERT_FALSE(run.output.empty());
    EXPECT_EQ(run.output.front().rfind("Dunvel/UI/登入panel/Form/Account: guest", 0), 0u)
        << run.output.front();
    EXPECT_TRUE(printed(run, "Dunvel/UI/登入panel/Form/Password: ************"));
}

TEST_F(BeaverProgram, TheStoreExampleScriptOpensTheBranchsDesk) {
    for (const char* variable : {"CLOUDD_STORE_1_PASSWORD", "CLOUDD_STORE_1_KEY"}) {
        if (const char* set = std::getenv(variable); set != nullptr && *set != '\0') {
            GTEST_SKIP() << variable << " replaces the development value the script types";
        }
    }
    std::ifstream in(fs::path(BEAVER_SOURCE_DIR) / "apps/beaver/scripts/merchant.txt");
    const std::string script((std::istreambuf_iterator<char>(in)),
                             std::istreambuf_iterator<char>());
    watch("carrot-tpe-2041");
    watch("tpe-dev-8Hw3");
    const fs::path work = dir_.path() / "store";
    const Run run = play("store-device", script, work, true);
    ASSERT_EQ(run.status, 0) << run.log;
    EXPECT_TRUE(printed(run, "Canvas/KeyPanel/Key: ***************")) << "the key shows as stars";
    EXPECT_TRUE(printed(run, "Canvas/Desk/Store: 胡蘿蔔咖啡_台北店"));
    EXPECT_TRUE(printed(run, "Canvas/Desk/Stock/List: 拿鐵兌換券　庫存 20"));
    EXPECT_TRUE(printed(run, "司康兌換券　庫存 10")) << "the head store's prizes";
    EXPECT_TRUE(fs::exists(work / "desk.png"));
}

}  // namespace
}  // namespace integration
