// The store keys as devices see them: cloudd on a loopback port over real TLS, accounts
// logged in through the messaging hub, key instances read over HTTPS and parsed by the
// client's XML reader, and a data directory from before merchants existed started
// again with the shipped seed.

#include <gtest/gtest.h>

#include <fstream>

#include "backend/server/server.h"
#include "backend/tests/https_client.h"
#include "backend/tests/store_key_seed.h"
#include "backend/tests/webapi_fixture.h"
#include "platform/log/log.h"
#include "platform/net/xml/xml_reader.h"
#include "platform/testing/temp_directory.h"

namespace cloudd::testing {
namespace {

using StoresAndValues = std::vector<std::pair<std::string, std::string>>;

const std::filesystem::path kSeed = CLOUDD_SEED_FILE;

class StoreKeysOverHttps : public ::testing::Test {
  protected:
    // May be called more than once in a test. The old server is destroyed first, so two never hold
    // the same data directory, and since that directory stays the same, a second call applies its
    // seed on top of what the first run stored. The certificate is read from the store because
    // both login helpers need it.
    void start(const std::filesystem::path& seedFile) {
        server.reset();
        server::ServerOptions options;
        options.dataDir = dir.path() / "data";
        options.seedFile = seedFile;
        options.threads = 1;
        server = std::make_unique<server::Server>(options);
        server->start();
        certificate = server->store().findGame(kGameGuid)->certificate;
    }
    // The port is asked for at each call, so an address built after a restart leads to the server
    // now running.
    std::string url(const std::string& path) const {
        return "https://127.0.0.1:" + std::to_string(server->port()) + path;
    }

    // Uses EXPECT rather than ASSERT because GoogleTest's fatal assertions can't be used in a
    // function that returns a value.
    ClientSession registered(const std::string& userId, const std::string& password) {
        LoginVerdict verdict = registerAndLogin(server->port(), server->caFile(), userId, password,
                                                kGameGuid, certificate);
        EXPECT_TRUE(verdict.accepted) << verdict.text;
        return clientSessionFor(verdict, kGameGuid);
    }
    ClientSession loggedIn(const std::string& userId, const std::string& password) {
        LoginVerdict verdict = messagingLogin(server->port(), server->caFile(), userId, password,
                                              kGameGuid, certificate);
        EXPECT_TRUE(verdict.accepted) << verdict.text;
        return clientSessionFor(verdict, kGameGuid);
    }

    // The device's read of its key instance (created on first read), as the client's
    // reply scan takes it: the attributes of the first item, in order.
    StoresAndValues keyInstance(const ClientSession& s) {
        auto reply = httpsRequest(url("/gameservice/031-getplayeritemstatus"), server->caFile(),
                                  sessionKeys(s) + "&iguid=" + kKeyClass + "&autonew=true");
        EXPECT_EQ(reply.status, 200) << reply.error;
        platform::net::xml::XmlReader reader(reply.body);
        StoresAndValues out;
        int items = 0;
        // Attributes count only while exactly one item has been opened. Those of a second item are
        // left out of the result, and the check after the loop then fails with the whole reply as
        // its message.
        while (reader.nextElement()) {
            if (reader.name() == "item")
                ++items;
            if (reader.name() == "attribute" && items == 1)
                out.emplace_back(*reader.attribute("name"), *reader.attribute("value"));
        }
        EXPECT_EQ(items, 1) << reply.body;
        return out;
    }

    std::vector<std::string> storesOf(const StoresAndValues& instance) {
        std::vector<std::string> stores;
        for (const auto& [store, value] : instance)
            stores.push_back(store);
        return stores;
    }

    // Looks only at messages captured since the last clear, so in the restart test it covers the
    // second run and not the first.
    void expectNothingSecretLogged(const std::vector<SeedMerchantEntry>& merchants) {
        for (const auto& line : capture->lines()) {
            for (const auto& m : merchants) {
                EXPECT_EQ(line.message.find(m.key), std::string::npos) << line.message;
                EXPECT_EQ(line.message.find(m.password), std::string::npos) << line.message;
            }
        }
    }

    // Members are destroyed in reverse order, so the server goes before the log capture and the
    // directory that it uses.
    platform::testing::TempDirectory dir;
    platform::log::ScopedCapture capture;
    std::unique_ptr<server::Server> server;
    std::vector<std::uint8_t> certificate;
    // Kept in the seed's order, which the tests rely on when they pick a merchant by its index.
    const std::vector<SeedMerchantEntry> merchants = seedMerchants(kSeed);
    const std::vector<std::string> stores = seedStores(kSeed);
};

TEST_F(StoreKeysOverHttps, APlayerReadsTheStoreListAndAMerchantOnlyItsOwnKey) {
    start(kSeed);
    // With no merchants the loop over their keys would pass without checking anything.
    ASSERT_FALSE(merchants.empty());
    const StoresAndValues player = keyInstance(registered("keyplayer", "Secret77x"));
    EXPECT_EQ(storesOf(player), stores) << "the game's store list";
    EXPECT_EQ(keyLogin(player, ""), std::nullopt) << "an empty typed key";
    // Each value is typed back as the key field would keep it. A value with a tab, such as "a\tb",
    // arrives as "ab" and no longer equals what the instance holds, while a value free of control
    // characters would match itself and fail here.
    for (const auto& [store, value] : player)
        EXPECT_EQ(keyLogin(player, typedIntoKeyField(value)), std::nullopt) << store;
    for (const auto& m : merchants)
        EXPECT_EQ(keyLogin(player, m.key), std::nullopt) << m.store;

    // A branch's merchant device, logged in with the seed's password.
    const SeedMerchantEntry& branch = merchants.at(1);
    ClientSession device = loggedIn(branch.userId, branch.password);
    const StoresAndValues own = keyInstance(device);
    EXPECT_EQ(storesOf(own), stores);
    // The login returns the first store whose value matches, so this also shows that no store
    // earlier in the list carries the same key.
    EXPECT_EQ(keyLogin(own, branch.key), branch.store);
    EXPECT_EQ(keyLogin(own, ""), std::nullopt);
    EXPECT_EQ(keyLogin(own, merchants.at(0).key), std::nullopt) << "another branch's key";

    // The merchant cannot give its instance another store's name for its key.
    auto item =
        xmlAttribute(httpsRequest(url("/gameservice/031-getplayeritemstatus"), server->caFile(),
                                  sessionKeys(device) + "&iguid=" + kKeyClass + "&autonew=false")
                         .body,
                     "item", "itemid");
    // Fatal, because the item id is dereferenced in the write below.
    ASSERT_TRUE(item);
    // The write uses the merchant's own session, class and item id, so ownership is no ground for
    // refusing it. Only the content is wrong: another store's name paired with this merchant's
    // key.
    auto forged = httpsRequest(url("/gameservice/032-setplayeritemstatus"), server->caFile(),
                               pumpReencode(attributeWriteBody(device, kKeyClass, *item,
                                                               merchants.at(0).store, branch.key)));
    EXPECT_EQ(errorOf(forged.body), 25) << forged.body;
    // Reading the instance again shows that the refused write changed nothing, neither a value nor
    // the order.
    EXPECT_EQ(keyInstance(device), own);
    expectNothingSecretLogged(merchants);
}

TEST_F(StoreKeysOverHttps, AnOldDataDirectoryHoldsNoKeysForPlayersOnceStartedAgain) {
    const std::filesystem::path oldSeed = dir.path() / "old-seed.json";
    // The temporary stream is flushed and closed at the end of this statement, so the file is
    // complete before the server reads it. It lies beside the data directory, not inside it.
    std::ofstream(oldSeed) << seedWithKeysAsDefaults(kSeed);
    start(oldSeed);
    ClientSession player = registered("oldplayer", "Secret77x");
    // This first read creates the instance with the old defaults. Without proof that the key was
    // there, its absence after the restart would mean nothing.
    ASSERT_EQ(keyLogin(keyInstance(player), merchants.at(2).key), merchants.at(2).store)
        << "what the earlier cloudd handed every player";

    // Stopping before clearing keeps late messages of the first run out of the capture, so the
    // line looked for below must come from the second start.
    server->stop();
    capture->clear();
    start(kSeed);
    // One, because only this player had read its keys before the restart.
    EXPECT_TRUE(capture->contains("1 player instance(s) rewritten to store names only"));
    // The session opened before the restart is used again, so this read also needs the session to
    // have outlived the first server.
    const StoresAndValues now = keyInstance(player);
    EXPECT_EQ(storesOf(now), stores);
    for (const auto& m : merchants)
        EXPECT_EQ(keyLogin(now, m.key), std::nullopt) << m.store;
    EXPECT_EQ(keyLogin(now, ""), std::nullopt);
    // This account comes from the shipped seed, as the old one names no merchants, so the login
    // also shows that the second start created it.
    const SeedMerchantEntry& books = merchants.at(2);
    EXPECT_EQ(keyLogin(keyInstance(loggedIn(books.userId, books.password)), books.key),
              books.store);
    expectNothingSecretLogged(merchants);
}

}  // namespace
}  // namespace cloudd::testing
