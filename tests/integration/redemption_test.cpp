// A redemption across real processes on loopback: cloudd, the dp program, the device of a
// branch store (beaver --merchant) and two players' devices (beaver), each with its own
// data directory, each played by a UI script whose waits follow what the others do. The
// test reads their output, sends a forged pickup notice with cloudctl, stops, kills and
// restarts the DP, and checks the prize inventories in the backend at the end.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <fstream>
#include <nlohmann/json.hpp>
#include <regex>

#include "backend/tests/built_files.h"
#include "tests/integration/child_process.h"
#include "tests/integration/cloud_fixture.h"
#include "tests/integration/dp_process.h"
#include "tests/integration/seed_accounts.h"

namespace integration {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr auto kLogin = 20s;  // a device's login and loads
constexpr auto kStep = 10s;   // any other wait for another process
const std::string kStore = "胡蘿蔔咖啡_台北店";
const std::string kMerchant = "store-carrot-tpe";
const std::string kPrizeClass = "71fe0ff6-7fa4-464e-b3fd-218863e176ad";
const std::string kBranchButton = "Canvas/Shelf/Rows/拿鐵兌換券/Shops/胡蘿蔔咖啡_台北店";

// One beaver process playing one script; its standard output read line by line, its log
// (standard error) in a file of its own.
class Device {
  public:
    Device(const fs::path& dir, const std::string& name, const fs::path& settings,
           const std::string& script, bool merchant)
        : log_(dir / (name + ".log")) {
        const fs::path scriptFile = dir / (name + ".txt");
        std::ofstream(scriptFile) << script;
        const std::string command =
            "exec '" BEAVER_BINARY "' --headless" + std::string(merchant ? " --merchant" : "") +
            " --data-dir '" + (dir / name).string() + "' --settings '" + settings.string() +
            "' --script '" + scriptFile.string() + "' 2> '" + log_.string() + "'";
        process_ = std::make_unique<cloudctl::testing::ChildProcess>(
            std::vector<std::string>{"/bin/sh", "-c", command});
    }

    // Reads the output until the line `line`; false when it did not come within `timeout`.
    bool expect(const std::string& line, std::chrono::milliseconds timeout = kStep) {
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        while (true) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0) {
                return false;
            }
            const auto next = process_->readLine(left);
            if (!next) {
                return false;
            }
            output_.push_back(*next);
            if (*next == line) {
                return true;
            }
        }
    }
    // The rest of the output and the exit status, once the script has ended.
    std::optional<int> finish() {
        while (const auto line = process_->readLine(kStep)) {
            output_.push_back(*line);
        }
        return process_->waitExit(kStep);
    }
    bool printed(const std::string& line) const {
        return std::find(output_.begin(), output_.end(), line) != output_.end();
    }
    std::string output() const {
        std::string all;
        for (const auto& line : output_) {
            all += line + "\n";
        }
        return all;
    }
    std::string log() const { return cloudd::testing::readWholeFile(log_); }
    const fs::path& logFile() const { return log_; }

  private:
    fs::path log_;
    std::unique_ptr<cloudctl::testing::ChildProcess> process_;
    std::vector<std::string> output_;
};

class Redemption : public CloudFixture {
  protected:
    void SetUp() override {
        CloudFixture::SetUp();
        std::ifstream in(fs::path(BEAVER_ASSETS) / "settings/dev.json");
        nlohmann::json settings = nlohmann::json::parse(in);
        settings["webApiHost"] = "127.0.0.1:" + std::to_string(cloud_->port());
        settings["extraCaFile"] = cloud_->caFile().string();
        std::ofstream(settingsFile_) << settings.dump();
        dpPassword_ = seededPassword("centraldp");
        watch(dpPassword_);
        writeDpSettings(dir_.path() / "dp.json", *cloud_, dpPassword_, dir_.path() / "dp.db");
        std::ofstream(dir_.path() / "game.cert") << shippedSeedGame().certificateHex;
    }

    void TearDown() override {
        dp_.reset();
        logs_.push_back(dpLog_);
        CloudFixture::TearDown();
    }

    // Starts dp and waits until it is online for the `online`th time.
    void startDp(std::size_t online) {
        dp_ = std::make_unique<DpProcess>(
            DP_BINARY,
            std::vector<std::string>{"--settings", (dir_.path() / "dp.json").string(), "--seed",
                                     cloudd::testing::shippedSeedFile().string()},
            dpLog_);
        ASSERT_TRUE(inLog(dpLog_, "dp: online in the shared scene", online))
            << readWholeFile(dpLog_);
    }

    // Waits until `text` stands `count` times in `file`.
    static bool inLog(const fs::path& file, const std::string& text, std::size_t count = 1) {
        const auto deadline = std::chrono::steady_clock::now() + kStep;
        while (std::chrono::steady_clock::now() < deadline) {
            if (occurrences(file, text) >= count) {
                return true;
            }
            std::this_thread::sleep_for(50ms);
        }
        return false;
    }

    // Sets prize inventory attributes of an account before its device logs in.
    void givePrizes(const std::string& user, const std::string& password,
                    const std::vector<std::pair<std::string, std::string>>& prizes) {
        const RawPlayer player = login(user, password);
        const std::string item = recordItem(player.session, kPrizeClass);
        for (const auto& [name, value] : prizes) {
            ASSERT_NE(writeAttribute(player.session, item, name, value, kPrizeClass)
                          .find("response=\"OK\""),
                      std::string::npos);
        }
    }
    std::optional<std::string> prizeOf(const std::string& user, const std::string& password,
                                       const std::string& prize) {
        const RawPlayer player = login(user, password);
        return readAttribute(player.session, prize, kPrizeClass);
    }

    std::unique_ptr<Device> device(const std::string& name, const std::string& script,
                                   bool merchant = false) {
        auto started = std::make_unique<Device>(dir_.path(), name, settingsFile_, script, merchant);
        logs_.push_back(started->logFile());  // searched for secrets with cloudd's logs
        return started;
    }

    fs::path settingsFile_ = dir_.path() / "settings.json";
    fs::path dpLog_ = dir_.path() / "dp.log";
    std::string dpPassword_;
    std::unique_ptr<DpProcess> dp_;
};

// The login form, the home screen, the warehouse, and the branch's button once its
// merchant device is known.
std::string playerLogin(const std::string& user, const std::string& password) {
    return "timeout 10\n"
           "type Dunvel/UI/登入panel/Form/Account " +
           user +
           "\n"
           "type Dunvel/UI/登入panel/Form/Password " +
           password +
           "\n"
           "tap Dunvel/UI/登入panel/Form/LoginButton\n"
           "wait-hidden Dunvel/UI/登入panel 20\n"
           "wait-hidden Dunvel/UI/LoadingblockPanel 20\n"
           "tap Canvas/StartButton\n"
           "tap Canvas/WarehouseButton\n"
           "wait-text Canvas/DpStatus/Text 連線中\n"
           "wait-text " +
           kBranchButton + "/Label ^胡蘿蔔咖啡_台北店$\n";
}

// Taps the branch's button for `prize`, confirms, and waits for the success notice.
std::string redeem(const std::string& prize) {
    return "tap Canvas/Shelf/Rows/" + prize +
           "/Shops/胡蘿蔔咖啡_台北店\n"
           "tap Canvas/Window/Box/ConfirmButton\n"
           "wait-shown Canvas/SuccessPanel 15\n"
           "tap Canvas/SuccessPanel/Box/OkButton\n";
}

// The DP's going as a device meets it: the notice, its button (which goes home), and the
// DP's answer after its restart. `back` brings the device back to its screen.
std::string dpGoneAndBack(const std::string& status, const std::string& back) {
    return "wait-shown Dunvel/UI/維修DP_Panel 15\n"
           "echo dp gone\n"
           "tap Dunvel/UI/維修DP_Panel/Box/OkButton\n" +
           back + "wait-text " + status +
           " 連線中 15\n"
           "echo dp back\n";
}

TEST_F(Redemption, APlayerRedeemsAtABranchTheLastUnitSellsOutAndTheDpsRestartsAreSurvived) {
    const std::string merchantPassword = seededPassword(kMerchant);
    const std::string key = seededStoreKey(kStore);
    watch(merchantPassword);
    watch(key);
    registerAccount("pia01", "Sesame42");
    registerAccount("quin02", "Carrot77");
    givePrizes("pia01", "Sesame42",
               {{"拿鐵兌換券", "2@20@胡蘿蔔咖啡"}, {"司康兌換券", "1@10@胡蘿蔔咖啡"}});
    givePrizes("quin02", "Carrot77", {{"拿鐵兌換券", "1@20@胡蘿蔔咖啡"}});
    givePrizes(kMerchant, merchantPassword, {{"拿鐵兌換券", "0@2@胡蘿蔔咖啡"}});
    startDp(1);

    // The store's device: its login, its key, its desk.
    const std::string request = "Dunvel/UI/商家接收兌換";
    // The next request on the desk: whose it is, then the merchant's answer.
    const auto answer = [&request](const std::string& button) {
        return "wait-shown " + request + " 20\nprint " + request + "/Box/Account\ntap " + request +
               "/Box/" + button + "\n";
    };
    auto merchant = device("merchant",
                           "timeout 10\n"
                           "type Dunvel/UI/登入panel/Form/Account " +
                               kMerchant +
                               "\n"
                               "type Dunvel/UI/登入panel/Form/Password " +
                               merchantPassword +
                               "\n"
                               "tap Dunvel/UI/登入panel/Form/LoginButton\n"
                               "wait-hidden Dunvel/UI/登入panel 20\n"
                               "wait-hidden Dunvel/UI/LoadingblockPanel 20\n"
                               "tap Canvas/StartButton\n"
                               "type Canvas/KeyPanel/Key " +
                               key +
                               "\n"
                               "tap Canvas/KeyPanel/LoginButton\n"
                               "tap Dunvel/UI/金鑰登入成功panel/Box/OkButton\n"
                               "wait-text Canvas/Desk/DpStatus/Text 連線中\n"
                               "print Canvas/Desk/Store\n"
                               "echo merchant ready\n" +
                               // pia01's first request: confirmed, then picked up.
                               answer("ConfirmButton") +
                               "wait-text Canvas/Desk/Stock/List \"拿鐵兌換券　庫存 1[^0-9]\"\n"
                               "echo picked up\n" +
                               // pia01 again: cancelled.
                               answer("CancelButton") + "wait-hidden " + request +
                               "\n"
                               "echo cancelled\n" +
                               // quin02: the last unit.
                               answer("ConfirmButton") +
                               "wait-text Canvas/Desk/Stock/List \"拿鐵兌換券　庫存 0\"\n"
                               "echo sold out\n" +
                               dpGoneAndBack("Canvas/Desk/DpStatus/Text", "") +
                               dpGoneAndBack("Canvas/Desk/DpStatus/Text", "") +
                               // pia01 after the DP came back.
                               "wait-shown " + request +
                               " 20\n"
                               "print " +
                               request +
                               "/Box/Prize\n"
                               "tap " +
                               request +
                               "/Box/ConfirmButton\n"
                               "wait-text Canvas/Desk/Stock/List \"司康兌換券　庫存 9\"\n"
                               "wait-text Canvas/Desk/Stock/SaveStatus 已存到雲端\n"
                               "echo done\n",
                           true);
    ASSERT_TRUE(merchant->expect("merchant ready", kLogin))
        << merchant->output() << merchant->log();
    EXPECT_TRUE(merchant->printed("Canvas/Desk/Store: " + kStore));
    EXPECT_TRUE(inLog(dpLog_, "serves store " + kStore)) << "the key login told the DP";
    EXPECT_FALSE(merchant->log().find(key) != std::string::npos);

    // The first player, who learns the merchant device and its stock from the DP.
    auto pia =
        device("pia", playerLogin("pia01", "Sesame42") +
                          "print Canvas/Shelf/Rows/拿鐵兌換券/Label\n"
                          "echo player ready\n" +
                          redeem("拿鐵兌換券") +
                          "wait-text Canvas/Shelf/Rows/拿鐵兌換券/Label X1$\n"
                          "echo redeemed\n"
                          "tap " +
                          kBranchButton +
                          "\n"
                          "tap Canvas/Window/Box/ConfirmButton\n"
                          "wait-text Canvas/Window/Box/Status 取消 15\n"
                          "echo cancelled\n"
                          "tap Canvas/Window/Box/StopButton\n"
                          "wait-text " +
                          kBranchButton +
                          "/Label 售完 30\n"
                          "echo sold out\n" +
                          dpGoneAndBack("Canvas/DpStatus/Text", "tap Canvas/WarehouseButton\n") +
                          dpGoneAndBack("Canvas/DpStatus/Text", "tap Canvas/WarehouseButton\n") +
                          redeem("司康兌換券") +
                          "wait-hidden Canvas/Shelf/Rows/司康兌換券\n"
                          "echo done\n");
    ASSERT_TRUE(pia->expect("player ready", kLogin)) << pia->output() << pia->log();
    EXPECT_TRUE(pia->printed("Canvas/Shelf/Rows/拿鐵兌換券/Label: 拿鐵兌換券X2"));
    EXPECT_NE(pia->log().find("商家獎品庫存@拿鐵兌換券@可兌換@" + kStore), std::string::npos)
        << "the merchant's stock, from the DP";
    ASSERT_TRUE(merchant->expect("picked up")) << merchant->output() << merchant->log();
    ASSERT_TRUE(pia->expect("redeemed")) << pia->output();
    EXPECT_TRUE(merchant->printed(request + "/Box/Account: pia01"));

    // A forged pickup notice from the second player: no confirmation stands behind it.
    std::smatch found;
    const std::string merchantLog = merchant->log();
    ASSERT_TRUE(std::regex_search(merchantLog, found, std::regex("My poid : (\\d+)")));
    const std::string merchantPoid = found[1];
    std::ofstream(dir_.path() / "quin.pw") << "Carrot77\n";
    cloudctl::testing::ChildProcess forger(
        {CLOUDCTL_BINARY, "--host", "127.0.0.1:" + std::to_string(cloud_->port()), "--ca-file",
         cloud_->caFile().string(), "--cert-file", (dir_.path() / "game.cert").string(), "--gguid",
         shippedSeedGame().gguid, "session", "--user", "quin02", "--password-file",
         (dir_.path() / "quin.pw").string()});
    std::string quinPoid;
    while (const auto line = forger.readLine(kLogin)) {
        if (line->find("\"event\":\"completion\"") != std::string::npos) {
            quinPoid = std::to_string(nlohmann::json::parse(*line).value("poid", 0u));
            break;
        }
    }
    ASSERT_FALSE(quinPoid.empty());
    forger.writeLine("send " + merchantPoid + " 獎品-1@拿鐵兌換券@" + kStore + "@" + quinPoid);
    forger.writeLine("quit");
    EXPECT_EQ(forger.waitExit(kStep), 0);
    EXPECT_TRUE(inLog(merchant->logFile(),
                      "no confirmed redemption of '拿鐵兌換券' awaits player " + quinPoid))
        << merchant->log();

    // The cancel path.
    ASSERT_TRUE(merchant->expect("cancelled")) << merchant->output();
    ASSERT_TRUE(pia->expect("cancelled")) << pia->output();

    // The second player takes the last unit: its bag entry goes, the branch sells out, and
    // the first player sees it.
    auto quin = device("quin", playerLogin("quin02", "Carrot77") + redeem("拿鐵兌換券") +
                                   "wait-shown Canvas/Shelf/Empty\n"
                                   "echo redeemed\n");
    ASSERT_TRUE(quin->expect("redeemed", kLogin + kStep)) << quin->output() << quin->log();
    ASSERT_TRUE(merchant->expect("sold out")) << merchant->output();
    ASSERT_TRUE(pia->expect("sold out")) << pia->output();
    EXPECT_TRUE(merchant->printed(request + "/Box/Account: quin02"));
    EXPECT_EQ(quin->finish(), 0) << quin->log();
    EXPECT_NE(quin->output().find("prize 拿鐵兌換券: held 0,"), std::string::npos)
        << quin->output();

    // The DP stopped, then killed after a restart: both devices show the notice, and get
    // the DP's answer again from each restarted DP.
    for (const int signal : {SIGTERM, SIGKILL}) {
        SCOPED_TRACE(signal == SIGTERM ? "SIGTERM" : "SIGKILL");
        ASSERT_TRUE(dp_->signalAndWait(signal, kStep).has_value());
        ASSERT_TRUE(merchant->expect("dp gone")) << merchant->output();
        ASSERT_TRUE(pia->expect("dp gone")) << pia->output();
        startDp(signal == SIGTERM ? 2 : 3);
        ASSERT_TRUE(merchant->expect("dp back")) << merchant->output() << merchant->log();
        ASSERT_TRUE(pia->expect("dp back")) << pia->output() << pia->log();
    }

    // And they can redeem again.
    ASSERT_TRUE(pia->expect("done", kStep + kStep)) << pia->output() << pia->log();
    ASSERT_TRUE(merchant->expect("done")) << merchant->output() << merchant->log();
    EXPECT_TRUE(merchant->printed(request + "/Box/Prize: 司康兌換券"));
    EXPECT_EQ(pia->finish(), 0) << pia->log();
    EXPECT_EQ(merchant->finish(), 0) << merchant->log();
    EXPECT_TRUE(pia->printed("prize 拿鐵兌換券: held 1, stock 20, weight 0"))
        << "the other player's weight, after the sell-out: " << pia->output();

    // The backend: each player's count with the branch that handed it over, the merchant's
    // stock lowered by the pickups only.
    EXPECT_EQ(prizeOf("pia01", "Sesame42", "拿鐵兌換券"), "1@20@" + kStore);
    EXPECT_EQ(prizeOf("pia01", "Sesame42", "司康兌換券"), "0@10@" + kStore);
    EXPECT_EQ(prizeOf("quin02", "Carrot77", "拿鐵兌換券"), "0@20@" + kStore);
    EXPECT_EQ(prizeOf(kMerchant, merchantPassword, "拿鐵兌換券"), "0@0@胡蘿蔔咖啡");
    EXPECT_EQ(prizeOf(kMerchant, merchantPassword, "司康兌換券"), "0@9@胡蘿蔔咖啡");
}

}  // namespace
}  // namespace integration
