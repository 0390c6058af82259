// The DP as devices meet it: the real dp program and SDK clients against a real cloudd
// on loopback. A device asks on the shared scene and gets the DP's player id privately;
// a merchant's login is announced and a late device is told the merchants and the
// stock; SIGTERM and SIGKILL both bring "中央伺服器已關閉" to the scene; a restarted DP
// tells the devices it knew without being asked; after the backend's restart the DP
// logs in again and its new connection carries the close-time message too.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <algorithm>
#include <fstream>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "backend/tests/built_files.h"
#include "platform/engine/headless_runner.h"
#include "sdk/sdk.h"
#include "sdk/testing/engine_pump.h"
#include "sdk/testing/test_sdk.h"
#include "tests/integration/cloud_fixture.h"
#include "tests/integration/dp_process.h"
#include "tests/integration/sdk_for_cloud.h"
#include "tests/integration/seed_accounts.h"

namespace integration {
namespace {

using namespace std::chrono_literals;

constexpr auto kWait = 8s;  // the bound on each wait for the other processes

std::string sceneGuidOfSeed() {
    std::ifstream in(cloudd::testing::shippedSeedFile());
    return nlohmann::json::parse(in).at("games").at(0).at("scenes").at(0).at("sguid");
}

// A player's device: its connection, the shared scene entered on it, and what came in.
struct Device {
    std::string userid;
    std::shared_ptr<cloud::CloudGame> game;
    std::shared_ptr<cloud::CloudScene> scene;
    std::int32_t loginCode = -1;
    std::int32_t sceneCode = -1;
    std::vector<std::string> privateMessages;  // game thread
    std::vector<std::string> sceneMessages;    // game thread

    std::uint32_t poid() const { return game->poid(); }
    std::string ask() const { return "getDP@" + std::to_string(poid()) + "%" + userid; }
    bool heardPrivately(const std::string& text) const {
        return std::count(privateMessages.begin(), privateMessages.end(), text) > 0;
    }
    long heardOnScene(const std::string& text) const {
        return std::count(sceneMessages.begin(), sceneMessages.end(), text);
    }
};

class DpEndToEnd : public CloudFixture {
  protected:
    void SetUp() override {
        CloudFixture::SetUp();
        sdk_.emplace(runner_.engine(), sdkFor(*cloud_));
        password_ = seededPassword("centraldp");
        watch(password_);
        watch(sceneGuid_);
        writeSettings();
    }

    void TearDown() override {
        dp_.reset();
        for (auto& device : devices_) {
            device->game->Dispose();
        }
        devices_.clear();
        EXPECT_TRUE(sdk_->shutdown());
        // The DP's log is searched for secrets with cloudd's.
        logs_.push_back(dpLog_);
        CloudFixture::TearDown();
    }

    void writeSettings() {
        writeDpSettings(settingsFile_, *cloud_, password_, dir_.path() / "dp" / "dp.db");
    }

    // Starts dp and waits until it is online (the `online`th time in its log).
    void startDp(std::size_t online = 1) {
        dp_ = std::make_unique<DpProcess>(
            DP_BINARY,
            std::vector<std::string>{"--settings", settingsFile_.string(), "--seed",
                                     cloudd::testing::shippedSeedFile().string()},
            dpLog_);
        ASSERT_TRUE(logged("dp: online in the shared scene", online)) << readWholeFile(dpLog_);
    }

    // Pumps the devices' loop until the DP's log holds `text` `count` times.
    bool logged(const std::string& text, std::size_t count = 1) {
        auto nextRead = std::chrono::steady_clock::now();
        return pumpUntil([&] {
            if (std::chrono::steady_clock::now() < nextRead) {
                return false;
            }
            nextRead += 20ms;
            return occurrences(dpLog_, text) >= count;
        });
    }

    bool pumpUntil(const std::function<bool()>& condition) {
        return cloud::testing::pumpUntil(runner_, condition, kWait);
    }

    // Logs a new account in and enters the shared scene with it.
    Device& device(const std::string& userid) {
        registerAccount(userid, "Passw0rd1");
        return reconnect(userid);
    }

    // A new connection of an existing account, in the shared scene.
    Device& reconnect(const std::string& userid) {
        auto device = std::make_unique<Device>();
        Device* d = device.get();
        d->userid = userid;
        d->game = std::make_shared<cloud::CloudGame>(userid, "Passw0rd1", shippedSeedGame().gguid,
                                                     shippedSeedGame().certificate);
        d->game->onCompletion
            .attach([d](std::int32_t code, cloud::CloudGame&) { d->loginCode = code; })
            .release();
        d->game->onPrivateMessageIn
            .attach([d](const std::string& text, std::int32_t, cloud::CloudGame&) {
                d->privateMessages.push_back(text);
            })
            .release();
        d->game->KelmLaunch();
        devices_.push_back(std::move(device));
        EXPECT_TRUE(pumpUntil([&] { return d->loginCode != -1; }));
        EXPECT_EQ(d->loginCode, 0);
        d->scene = std::make_shared<cloud::CloudScene>(d->game, sceneGuid_);
        d->scene->onCompletion
            .attach([d](std::int32_t code, cloud::CloudScene&) { d->sceneCode = code; })
            .release();
        d->scene->onMessageIn
            .attach([d](const std::string& text, std::int32_t, cloud::CloudScene&) {
                d->sceneMessages.push_back(text);
            })
            .release();
        d->scene->Launch();
        EXPECT_TRUE(pumpUntil([&] { return d->sceneCode != -1; }));
        EXPECT_EQ(d->sceneCode, 0);
        return *d;
    }

    // The DP's player id, read from its log.
    std::string dpPoid() {
        const std::string log = readWholeFile(dpLog_);
        const std::string mark = "dp: logged in as player ";
        const std::size_t at = log.find(mark);
        return at == std::string::npos
                   ? std::string()
                   : log.substr(at + mark.size(), log.find('\n', at) - at - mark.size());
    }

    std::string answer(std::uint64_t run) {
        return "dp@" + dpPoid() + "%centraldp%" + std::to_string(run);
    }

    platform::engine::HeadlessRunner runner_;
    std::optional<cloud::testing::TestSdk> sdk_;
    std::string password_;
    std::string sceneGuid_ = sceneGuidOfSeed();
    std::filesystem::path settingsFile_ = dir_.path() / "dp.json";
    std::filesystem::path dpLog_ = dir_.path() / "dp.log";
    std::unique_ptr<DpProcess> dp_;
    std::vector<std::unique_ptr<Device>> devices_;
};

TEST_F(DpEndToEnd, DevicesFindTheDpAndLearnTheMerchantsAndTheStock) {
    startDp();
    ASSERT_FALSE(dpPoid().empty());
    Device& player = device("player01");
    player.scene->Send(player.ask());
    ASSERT_TRUE(pumpUntil([&] { return !player.privateMessages.empty(); }));
    EXPECT_EQ(player.privateMessages, std::vector<std::string>{answer(1)});

    // A merchant device logs in with the DP: every device in the scene hears of it.
    Device& merchant = device("merchant01");
    merchant.scene->Send(merchant.ask());
    ASSERT_TRUE(pumpUntil([&] { return merchant.heardPrivately(answer(1)); }));
    const std::string merchantPoid = std::to_string(merchant.poid());
    const auto dpPlayer = static_cast<std::uint32_t>(std::stoul(dpPoid()));
    cloud::PrivacySend(*merchant.game, "商家登入@胡蘿蔔咖啡_台北店@已登入@" + merchantPoid,
                       dpPlayer);
    const std::string announcement = "商家poid@胡蘿蔔咖啡_台北店@" + merchantPoid;
    ASSERT_TRUE(pumpUntil([&] { return player.heardOnScene(announcement) == 1; }));
    // Its stock goes to the DP and the scene at once, as the merchant sends it.
    for (const std::string stock : {"商家獎品庫存@拿鐵兌換券@可兌換@胡蘿蔔咖啡_台北店",
                                    "商家獎品庫存@司康兌換券@可兌換@胡蘿蔔咖啡_台北店",
                                    "商家獎品庫存@拿鐵兌換券@售完@胡蘿蔔咖啡_台北店"}) {
        cloud::PrivacySend(*merchant.game, stock, dpPlayer);
        merchant.scene->Send(stock);
    }
    ASSERT_TRUE(pumpUntil(
        [&] { return player.heardOnScene("商家獎品庫存@拿鐵兌換券@售完@胡蘿蔔咖啡_台北店"); }));

    // A device that joins later asks and is told all of it privately, the latest stock.
    Device& late = device("player02");
    late.scene->Send(late.ask());
    const std::vector<std::string> told{answer(1), announcement,
                                        "商家獎品庫存@司康兌換券@可兌換@胡蘿蔔咖啡_台北店",
                                        "商家獎品庫存@拿鐵兌換券@售完@胡蘿蔔咖啡_台北店"};
    ASSERT_TRUE(pumpUntil([&] { return late.privateMessages.size() >= told.size(); }));
    EXPECT_EQ(late.privateMessages, told);
    EXPECT_EQ(late.heardOnScene(announcement), 0) << "announced before it joined";
}

TEST_F(DpEndToEnd, StoppedOrKilledItsGoingIsAnnouncedAndRestartedItTellsTheDevicesItKnew) {
    startDp();
    Device& player = device("player01");
    player.scene->Send(player.ask());
    ASSERT_TRUE(pumpUntil([&] { return player.heardPrivately(answer(1)); }));

    // SIGTERM: an orderly stop announces the DP's going on the scene.
    const auto stopped = dp_->signalAndWait(SIGTERM, kWait);
    ASSERT_TRUE(stopped.has_value());
    EXPECT_TRUE(WIFEXITED(*stopped) && WEXITSTATUS(*stopped) == 0);
    ASSERT_TRUE(pumpUntil([&] { return player.heardOnScene("中央伺服器已關閉") > 0; }));

    // Restarted, it tells the device it knew without being asked.
    startDp(2);
    ASSERT_TRUE(pumpUntil([&] { return player.heardPrivately(answer(2)); }));

    // SIGKILL: the close-time message the DP registered announces it all the same.
    const long heardBefore = player.heardOnScene("中央伺服器已關閉");
    const auto killed = dp_->signalAndWait(SIGKILL, kWait);
    ASSERT_TRUE(killed.has_value());
    EXPECT_TRUE(WIFSIGNALED(*killed));
    ASSERT_TRUE(pumpUntil([&] { return player.heardOnScene("中央伺服器已關閉") > heardBefore; }));

    startDp(3);
    ASSERT_TRUE(pumpUntil([&] { return player.heardPrivately(answer(3)); }));
}

TEST_F(DpEndToEnd, AfterTheBackendRestartsItLogsInAgainWithItsCloseTimeMessage) {
    startDp();
    const std::uint16_t port = cloud_->port();
    ASSERT_TRUE(cloud_->signalAndWait(SIGKILL, kWait).has_value());
    ASSERT_TRUE(logged("dp: the connection was lost")) << readWholeFile(dpLog_);
    startCloud({}, std::nullopt, port);
    ASSERT_TRUE(logged("dp: online in the shared scene", 2)) << readWholeFile(dpLog_);

    // A device's new connection asks again, as devices do after a reconnection.
    Device& player = device("player01");
    player.scene->Send(player.ask());
    ASSERT_TRUE(pumpUntil([&] { return player.heardPrivately(answer(1)); }));
    // The new connection carries the close-time message.
    ASSERT_TRUE(dp_->signalAndWait(SIGKILL, kWait).has_value());
    ASSERT_TRUE(pumpUntil([&] { return player.heardOnScene("中央伺服器已關閉") == 1; }));
}

TEST(DpCommandLine, UsageErrorsExitWithTwoAndNameTheProblemButNeverThePassword) {
    platform::testing::TempDirectory dir;
    const auto log = dir.path() / "dp.log";
    const auto run = [&](std::vector<std::string> args) {
        DpProcess dp(DP_BINARY, args, log);
        const auto status = dp.waitExit(kWait);
        return status && WIFEXITED(*status) ? WEXITSTATUS(*status) : -1;
    };
    EXPECT_EQ(run({"--help"}), 0);
    EXPECT_NE(occurrences(log, "--settings"), 0u);

    const auto open = dir.path() / "open.json";
    platform::testing::writeText(open, R"({"host": "127.0.0.1:1", "password": "hunter2-secret"})");
    std::filesystem::permissions(open, std::filesystem::perms::owner_read |
                                           std::filesystem::perms::owner_write |
                                           std::filesystem::perms::group_read);
    for (const std::vector<std::string>& args : {
             std::vector<std::string>{},
             std::vector<std::string>{"--settings"},
             std::vector<std::string>{"--settings", open.string(), "--bogus"},
             std::vector<std::string>{"--settings", (dir.path() / "absent.json").string()},
             std::vector<std::string>{"--settings", open.string(), "--seed",
                                      cloudd::testing::shippedSeedFile().string()},
         }) {
        EXPECT_EQ(run(args), 2) << ::testing::PrintToString(args);
    }
    EXPECT_NE(occurrences(log, "chmod 600"), 0u);
    EXPECT_EQ(occurrences(log, "hunter2-secret"), 0u);
}

}  // namespace
}  // namespace integration
