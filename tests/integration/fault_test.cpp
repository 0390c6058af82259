// Faults while players are connected: cloudd killed and restarted, a connection cut in
// the middle of a packet, a slow server, a full disk under the database and a stalled
// game thread. The game side is the real SDK connection with a headless engine loop;
// writes whose acknowledgement matters go over raw HTTPS.

#include <gtest/gtest.h>
#include <signal.h>
#include <sqlite3.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdio>
#include <thread>

#include "backend/codec/codec.h"
#include "platform/value/value.h"
#include "sdk/messaging/connection_sends.h"
#include "sdk/testing/test_sdk.h"
#include "sdk/webapi/cloud_item.h"
#include "sdk/webapi/cloud_system.h"
#include "tests/integration/cloud_fixture.h"
#include "tests/integration/sdk_for_cloud.h"
#include "tests/integration/sdk_player.h"
#include "tests/integration/tcp_proxy.h"

namespace integration {
namespace {

using cloudd::testing::errorOf;
using cloudd::testing::xmlAttribute;

class Fault : public CloudFixture {
  protected:
    void SetUp() override {
        CloudFixture::SetUp();
        sdk_.emplace(runner_.engine(), sdkFor(*cloud_));
    }

    void TearDown() override {
        for (auto& player : players_) {
            player->game->Dispose();
        }
        players_.clear();
        // Cut and killed connections leave threads finishing: none may outlive the test.
        EXPECT_TRUE(sdk_->shutdown());
        CloudFixture::TearDown();
    }

    void webApiAt(std::uint16_t port) {
        cloud::CloudSystem::ServerProvider("127.0.0.1:" + std::to_string(port), true);
    }

    SdkPlayer& launch(const std::string& userId, const std::string& password) {
        watch(password);
        const SeedGame& game = shippedSeedGame();
        players_.push_back(launchSdkPlayer(userId, password, game.gguid, game.certificate));
        return *players_.back();
    }

    // Launches and waits for the completion; watches the session values it got.
    SdkPlayer& loggedIn(const std::string& userId, const std::string& password,
                        std::chrono::milliseconds limit = std::chrono::seconds(20)) {
        SdkPlayer& p = launch(userId, password);
        EXPECT_TRUE(pumpUntil([&] { return p.completed(); }, limit));
        EXPECT_EQ(p.game->completionCode(), 0);
        watch(p.game->vantSsn());
        watch(p.game->vantAk1() + p.game->vantAk2());
        watch(p.game->vantAk3f() + p.game->vantAk4f());
        return p;
    }

    bool pumpUntil(const std::function<bool()>& condition,
                   std::chrono::milliseconds limit = std::chrono::seconds(10)) {
        return cloud::testing::pumpUntil(runner_, condition, limit);
    }
    void pumpFor(std::chrono::milliseconds duration) { cloud::testing::pumpFor(runner_, duration); }

    platform::engine::HeadlessRunner runner_;
    std::optional<cloud::testing::TestSdk> sdk_;
    std::vector<std::unique_ptr<SdkPlayer>> players_;
};

TEST_F(Fault, KilledServerIsReportedAndAfterARestartNothingAcknowledgedIsLost) {
    registerAccount("killed01", "Passw0rd1");
    registerAccount("killed02", "Passw0rd2");
    SdkPlayer& a = loggedIn("killed01", "Passw0rd1");
    SdkPlayer& b = loggedIn("killed02", "Passw0rd2");
    RawPlayer writer = newPlayer("writer01");
    const std::string item = recordItem(writer.session);
    std::vector<std::pair<std::string, std::string>> acknowledged;
    for (int i = 0; i < 20; ++i) {
        const std::string name = "k" + std::to_string(i);
        const std::string value = "值" + std::to_string(i * 37) + "&%";
        const auto reply = writeAttribute(writer.session, item, name, value);
        ASSERT_EQ(xmlAttribute(reply, "item", "response"), "OK") << reply;
        acknowledged.emplace_back(name, value);
    }
    const std::uint16_t port = cloud_->port();
    const auto status = cloud_->signalAndWait(SIGKILL, std::chrono::seconds(5));
    ASSERT_TRUE(status.has_value());
    ASSERT_TRUE(WIFSIGNALED(*status));

    ASSERT_TRUE(pumpUntil([&] { return a.count(false, 905) > 0 && b.count(false, 905) > 0; }));
    pumpFor(std::chrono::milliseconds(200));
    EXPECT_EQ(a.count(false, 905), 1);
    EXPECT_EQ(b.count(false, 905), 1);

    // Same data directory and port: new connections log in, old sessions still work.
    startCloud({}, std::nullopt, port);
    ASSERT_EQ(cloud_->port(), port);
    SdkPlayer& a2 = loggedIn("killed01", "Passw0rd1");
    SdkPlayer& b2 = loggedIn("killed02", "Passw0rd2");
    EXPECT_EQ(a2.game->poid(), a.game->poid());
    cloud::PrivacySend(*a2.game, "又回來了", b2.game->poid());
    ASSERT_TRUE(pumpUntil([&] { return !b2.privateMessages.empty(); }));
    EXPECT_EQ(b2.privateMessages, std::vector<std::string>{"又回來了"});
    for (const auto& [name, value] : acknowledged) {
        EXPECT_EQ(readAttribute(writer.session, name), value) << name;
    }
    // The connections from before the kill stay lost: nothing more is reported there.
    EXPECT_EQ(a.count(false, 905), 1);
    EXPECT_TRUE(a.privateMessages.empty());
}

class ProxiedFault : public Fault {
  protected:
    void SetUp() override {
        Fault::SetUp();
        proxy_ = std::make_unique<TcpProxy>();
        // The locator announces the proxy, so messaging goes through it.
        startCloud({"--public-host", "127.0.0.1:" + std::to_string(proxy_->port())});
        proxy_->setTarget(cloud_->port());
        webApiAt(cloud_->port());
    }
    void TearDown() override {
        Fault::TearDown();
        proxy_.reset();
    }

    // The bytes the server sends on a messaging connection up to a completed login (TLS,
    // upgrade, challenge, verdict and the first delay probe right after it), from the
    // second of two whole logins: later logins resume its TLS session. The messaging
    // socket is the first connection of a login through the proxy; the verdict's web
    // API look-ups follow on connections of their own.
    long messagingLoginBytes(const std::string& userId, const std::string& password) {
        long bytes = 0;
        for (int i = 0; i < 2; ++i) {
            const std::size_t messaging = proxy_->connectionsAccepted();
            SdkPlayer& whole = loggedIn(userId, password);
            pumpFor(std::chrono::milliseconds(200));  // the probe is relayed by now
            bytes = proxy_->serverBytesPerConnection().at(messaging);
            whole.game->Dispose();
            pumpFor(std::chrono::milliseconds(100));
        }
        return bytes;
    }

    std::unique_ptr<TcpProxy> proxy_;
};

TEST_F(ProxiedFault, ConnectionCutInTheMiddleOfAnIncomingPacketIsReportedOnce) {
    registerAccount("cutin001", "Passw0rd1");
    registerAccount("cutin002", "Passw0rd2");
    SdkPlayer& a = loggedIn("cutin001", "Passw0rd1");
    SdkPlayer& b = loggedIn("cutin002", "Passw0rd2");
    // The next record to reach a client is cut after its first 7 bytes.
    proxy_->cutServerToClientAfter(7);
    cloud::PrivacySend(*b.game, "half a packet", a.game->poid());
    ASSERT_TRUE(pumpUntil([&] { return a.count(false, 905) > 0; }));
    pumpFor(std::chrono::milliseconds(300));
    EXPECT_EQ(proxy_->connectionsCut(), 1);
    EXPECT_EQ(a.count(false, 905), 1);
    EXPECT_TRUE(a.privateMessages.empty());
    EXPECT_EQ(b.count(false, 905), 0);

    // A new connection of the same player gets what is sent next.
    SdkPlayer& again = loggedIn("cutin001", "Passw0rd1");
    cloud::PrivacySend(*b.game, "whole", again.game->poid());
    ASSERT_TRUE(pumpUntil([&] { return !again.privateMessages.empty(); }));
    EXPECT_EQ(again.privateMessages, std::vector<std::string>{"whole"});
}

TEST_F(ProxiedFault, ConnectionCutInTheMiddleOfAnOutgoingPacketDeliversNothingGarbled) {
    registerAccount("cutout01", "Passw0rd1");
    registerAccount("cutout02", "Passw0rd2");
    SdkPlayer& a = loggedIn("cutout01", "Passw0rd1");
    SdkPlayer& b = loggedIn("cutout02", "Passw0rd2");
    proxy_->cutClientToServerAfter(9);
    cloud::PrivacySend(*a.game, "never whole", b.game->poid());
    ASSERT_TRUE(pumpUntil([&] { return a.count(false, 905) > 0; }));
    pumpFor(std::chrono::milliseconds(500));
    EXPECT_EQ(a.count(false, 905), 1);
    EXPECT_TRUE(b.privateMessages.empty());
    EXPECT_EQ(b.count(false, 905), 0);
    // The server goes on serving the connection that was not cut.
    SdkPlayer& a2 = loggedIn("cutout01", "Passw0rd1");
    cloud::PrivacySend(*a2.game, "after the cut", b.game->poid());
    ASSERT_TRUE(pumpUntil([&] { return !b.privateMessages.empty(); }));
    EXPECT_EQ(b.privateMessages, std::vector<std::string>{"after the cut"});
}

TEST_F(ProxiedFault, LoginCutBeforeItsVerdictEndsWithAFailureNotAHang) {
    registerAccount("cutlog01", "Passw0rd1");
    const long loginBytes = messagingLoginBytes("cutlog01", "Passw0rd1");
    ASSERT_GT(loginBytes, 100);
    // The cut lands in the TLS handshake.
    for (const long cutAt : {0L, 5L, 200L, loginBytes / 4}) {
        const int cutsBefore = proxy_->connectionsCut();
        proxy_->cutNextConnectionAfter(cutAt);
        SdkPlayer& p = launch("cutlog01", "Passw0rd1");
        ASSERT_TRUE(pumpUntil([&] { return p.completed(); }, std::chrono::seconds(20)))
            << "cut after " << cutAt << " of " << loginBytes << " bytes";
        pumpFor(std::chrono::milliseconds(50));
        EXPECT_GT(proxy_->connectionsCut(), cutsBefore) << cutAt;
        EXPECT_NE(p.game->completionCode(), 0) << "cut after " << cutAt;
        EXPECT_EQ(p.count(false, 600), 0) << cutAt;
        p.game->Dispose();
        proxy_->cutNextConnectionAfter(-1);
    }
    // Nothing of it harmed the account.
    loggedIn("cutlog01", "Passw0rd1");
}

// A cut after the TLS handshake, while the upgrade is under way, ends the login with a
// failure, and the failed connection is then released without holding up the game
// thread.
TEST_F(ProxiedFault, LoginCutInTheUpgradeIsReleasedPromptly) {
    registerAccount("cutlog03", "Passw0rd1");
    const long loginBytes = messagingLoginBytes("cutlog03", "Passw0rd1");
    for (const long cutAt : {loginBytes / 2, loginBytes * 3 / 4}) {
        proxy_->cutNextConnectionAfter(cutAt);
        auto p = launchSdkPlayer("cutlog03", "Passw0rd1", shippedSeedGame().gguid,
                                 shippedSeedGame().certificate);
        ASSERT_TRUE(pumpUntil([&] { return p->completed(); }, std::chrono::seconds(20)));
        EXPECT_NE(p->game->completionCode(), 0);
        proxy_->cutNextConnectionAfter(-1);
        p->game->Dispose();
        const auto started = std::chrono::steady_clock::now();
        p.reset();
        EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(2))
            << "cut after " << cutAt << " of " << loginBytes << " bytes";
    }
}

// A cut inside the last TLS record the server sends for the login, the first delay
// probe right after the verdict. Whichever stage the client is in when the cut
// arrives, the lost connection is reported once: as the login's failure while the
// verdict's look-ups run, or as state 905 after a completed login.
TEST_F(ProxiedFault, LoginCutJustAfterItsVerdictReportsTheLostConnection) {
    registerAccount("cutlog02", "Passw0rd1");
    const long loginBytes = messagingLoginBytes("cutlog02", "Passw0rd1");
    // The probe's record is 37 bytes: its header and a little, or about half of it (a
    // login's byte count varies by a few bytes from one connection to the next).
    for (const long cutAt : {loginBytes - 30, loginBytes - 18}) {
        const std::string where =
            "cut after " + std::to_string(cutAt) + " of " + std::to_string(loginBytes) + " bytes";
        const int cutsBefore = proxy_->connectionsCut();
        proxy_->cutNextConnectionAfter(cutAt);
        SdkPlayer& p = launch("cutlog02", "Passw0rd1");
        ASSERT_TRUE(pumpUntil([&] { return p.completed(); }, std::chrono::seconds(20))) << where;
        ASSERT_TRUE(pumpUntil([&] { return proxy_->connectionsCut() > cutsBefore; },
                              std::chrono::seconds(5)))
            << where;
        if (p.game->completionCode() == 0) {
            EXPECT_TRUE(pumpUntil([&] { return p.count(false, 905) > 0; }, std::chrono::seconds(5)))
                << where;
        } else {
            EXPECT_EQ(p.game->completionCode(), 205) << where;
            EXPECT_EQ(p.count(false, 600), 0) << where;
        }
        pumpFor(std::chrono::milliseconds(200));
        EXPECT_EQ(p.count(true, p.game->completionCode()), 1) << where;
        EXPECT_LE(p.count(false, 905), 1) << where;
        p.game->Dispose();
        proxy_->cutNextConnectionAfter(-1);
    }
    loggedIn("cutlog02", "Passw0rd1");
}

TEST_F(ProxiedFault, SlowServerStillCompletesTheLoginAndDelivers) {
    registerAccount("slowly01", "Passw0rd1");
    registerAccount("slowly02", "Passw0rd2");
    proxy_->setDelay(std::chrono::milliseconds(120));
    webApiAt(proxy_->port());  // the web API answers slowly too
    SdkPlayer& a = loggedIn("slowly01", "Passw0rd1", std::chrono::seconds(30));
    SdkPlayer& b = loggedIn("slowly02", "Passw0rd2", std::chrono::seconds(30));
    cloud::PrivacySend(*a.game, "慢慢來", b.game->poid());
    ASSERT_TRUE(pumpUntil([&] { return !b.privateMessages.empty(); }));
    EXPECT_EQ(b.privateMessages, std::vector<std::string>{"慢慢來"});
    EXPECT_EQ(a.count(false, 905) + b.count(false, 905), 0);
    // A raw web API call through the slow path is answered whole.
    const auto reply = cloudd::testing::httpsRequest(
        "https://127.0.0.1:" + std::to_string(proxy_->port()) + "/vantdevelopers/001-getvant3",
        cloud_->caFile());
    EXPECT_EQ(reply.status, 200) << reply.error;
    EXPECT_EQ(errorOf(reply.body), 0) << reply.body;
}

std::uintmax_t largestFileIn(const std::filesystem::path& dir) {
    std::uintmax_t largest = 0;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(dir)) {
        if (entry.is_regular_file()) {
            largest = std::max(largest, entry.file_size());
        }
    }
    return largest;
}

std::string integrityOf(const std::filesystem::path& database) {
    sqlite3* db = nullptr;
    std::string result = "cannot open";
    if (sqlite3_open_v2(database.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
        sqlite3_stmt* statement = nullptr;
        if (sqlite3_prepare_v2(db, "PRAGMA integrity_check", -1, &statement, nullptr) ==
                SQLITE_OK &&
            sqlite3_step(statement) == SQLITE_ROW) {
            result = reinterpret_cast<const char*>(sqlite3_column_text(statement, 0));
        }
        sqlite3_finalize(statement);
    }
    sqlite3_close(db);
    return result;
}

TEST_F(Fault, FullDiskRefusesTheWriteAndCorruptsNothing) {
    RawPlayer player = newPlayer("fulldisk");
    const std::string item = recordItem(player.session);
    ASSERT_EQ(
        xmlAttribute(writeAttribute(player.session, item, "XP", "before"), "item", "response"),
        "OK");
    ASSERT_TRUE(cloud_->signalAndWait(SIGTERM, std::chrono::seconds(15)).has_value());

    // Room for a few pages more than the files hold now.
    const std::uintmax_t limit = largestFileIn(dataDir()) + 48 * 1024;
    startCloud({}, limit);
    std::vector<std::pair<std::string, std::string>> acknowledged;
    int refused = 0;
    for (int i = 0; i < 200 && refused < 3; ++i) {
        const std::string name = "big" + std::to_string(i);
        const std::string value(4000, static_cast<char>('a' + i % 26));
        const auto reply = writeAttribute(player.session, item, name, value);
        if (xmlAttribute(reply, "item", "response") == "OK") {
            acknowledged.emplace_back(name, value);
        } else {
            EXPECT_EQ(errorOf(reply), 6) << reply.substr(0, 200);
            ++refused;
        }
    }
    EXPECT_EQ(refused, 3);
    // The server still answers what needs no room.
    EXPECT_EQ(readAttribute(player.session, "XP"), "before");
    ASSERT_TRUE(cloud_->signalAndWait(SIGKILL, std::chrono::seconds(5)).has_value());

    // Without the limit: the database is whole and holds every acknowledged write.
    EXPECT_EQ(integrityOf(dataDir() / "cloudd.db"), "ok");
    startCloud();
    EXPECT_EQ(readAttribute(player.session, "XP"), "before");
    for (const auto& [name, value] : acknowledged) {
        EXPECT_EQ(readAttribute(player.session, name), value) << name;
    }
    EXPECT_EQ(xmlAttribute(writeAttribute(player.session, item, "XP", "after"), "item", "response"),
              "OK");
    EXPECT_EQ(readAttribute(player.session, "XP"), "after");
}

TEST_F(Fault, StalledGameThreadStopsTheKeepAliveAndTheDropIsReported) {
    startCloud({"--keepalive-ms", "500", "--delay-probe-ms", "0"});
    webApiAt(cloud_->port());
    registerAccount("stalled1", "Passw0rd1");
    SdkPlayer& p = loggedIn("stalled1", "Passw0rd1");
    // While the loop turns, probes are answered and the connection stays.
    pumpFor(std::chrono::milliseconds(2500));
    EXPECT_EQ(p.count(false, 905), 0);

    // The game thread stops turning the loop until the server has dropped the player.
    const std::string dropped = "keep-alive probes unanswered";
    const auto stallStart = std::chrono::steady_clock::now();
    bool serverDropped = false;
    while (!serverDropped &&
           std::chrono::steady_clock::now() - stallStart < std::chrono::seconds(16)) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        serverDropped = readWholeFile(logs_.back()).find(dropped) != std::string::npos;
    }
    const auto stalled = std::chrono::steady_clock::now() - stallStart;
    ASSERT_TRUE(serverDropped);
    EXPECT_GE(stalled, std::chrono::seconds(10));
    EXPECT_TRUE(p.reports.back() == std::make_pair(true, 0));  // nothing was delivered meanwhile
    ASSERT_TRUE(pumpUntil([&] { return p.count(false, 905) > 0; }));
    pumpFor(std::chrono::milliseconds(200));
    EXPECT_EQ(p.count(false, 905), 1);
}

// Hostile text written and read back through the game-side item calls arrives as it
// was written: the client's escaping and the server's decoding agree on every byte.
TEST_F(Fault, HostileTextThroughTheItemCallsIsKeptLiterally) {
    registerAccount("sdktext1", "Passw0rd1");
    SdkPlayer& p = loggedIn("sdktext1", "Passw0rd1");
    const std::string record = cloudd::testing::kRecordClass;
    std::int32_t code = -2;
    std::string id;
    cloud::CloudItem::NewItemInstance(
        p.game, record, [&](std::int32_t c, std::any data, platform::Token) {
            code = c;
            if (const auto* value = std::any_cast<platform::Value>(&data);
                value && value->isString()) {
                id = value->string();
            }
        });
    ASSERT_TRUE(pumpUntil([&] { return code != -2; }));
    ASSERT_EQ(code, 0);
    const std::vector<std::string> texts = {
        "'; DROP TABLE items; --", "%00",       "a%00b", "100%", "%E8%83%A1", "a&b=c+d?e#f",
        "<x y=\"1\">&amp;",        "胡蘿蔔'--", "%_%",   "\\'\""};
    for (std::size_t i = 0; i < texts.size(); ++i) {
        code = -2;
        cloud::CloudItem::SetItemInstanceAttribute(
            p.game, record, id, "s" + std::to_string(i), texts[i],
            [&](std::int32_t c, platform::Token) { code = c; });
        ASSERT_TRUE(pumpUntil([&] { return code != -2; }));
        EXPECT_EQ(code, 0) << texts[i];
        code = -2;
        cloud::CloudItem::SetItemInstanceAttribute(
            p.game, record, id, texts[i], "n" + texts[i],
            [&](std::int32_t c, platform::Token) { code = c; });
        ASSERT_TRUE(pumpUntil([&] { return code != -2; }));
        EXPECT_EQ(code, 0) << texts[i];
    }
    code = -2;
    platform::Value read;
    cloud::CloudItem::GetItemInstance(
        p.game, record, [&](std::int32_t c, std::any data, platform::Token) {
            code = c;
            if (const auto* v = std::any_cast<platform::Value>(&data)) {
                read = *v;
            }
        });
    ASSERT_TRUE(pumpUntil([&] { return code != -2; }));
    ASSERT_EQ(code, 0);
    ASSERT_TRUE(read.isList());
    ASSERT_EQ(read.list().size(), 1u);
    const platform::Value& attributes = read.list()[0]["attr"];
    for (std::size_t i = 0; i < texts.size(); ++i) {
        EXPECT_EQ(attributes["s" + std::to_string(i)]["value"].string(), texts[i]);
        EXPECT_EQ(attributes[texts[i]]["value"].string(), "n" + texts[i]);
    }
}

}  // namespace
}  // namespace integration
