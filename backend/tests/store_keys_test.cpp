// The store keys in the store: what each account's key instance holds, which typed key
// logs a device in as which store, a data directory from before merchants existed, and
// later seeds that change or withdraw a merchant.

#include <gtest/gtest.h>

#include <cstdlib>

#include "backend/codec/codec.h"
#include "backend/store/seed.h"
#include "backend/store/sqlite.h"
#include "backend/store/store.h"
#include "backend/tests/store_key_seed.h"
#include "platform/log/log.h"
#include "platform/testing/temp_directory.h"

namespace cloudd::store {
namespace {

using testing::keyLogin;
using testing::kKeyClass;
using testing::seedMerchants;
using testing::seedStores;

const std::filesystem::path kSeed = CLOUDD_SEED_FILE;

class StoreKeys : public ::testing::Test {
  protected:
    void openStore() { store = std::make_unique<Store>(dir.path() / "cloudd.db"); }
    void applySeed(const std::string& json) {
        applySeedText(*store, json, "seed.json");
        gameId = store->findGame("83e6439b-98a2-496e-b699-f08124fb219e")->id;
    }
    void applyShippedSeed() {
        applySeedFile(*store, kSeed);
        gameId = store->findGame("83e6439b-98a2-496e-b699-f08124fb219e")->id;
    }

    std::int64_t accountOf(const std::string& userId) {
        if (auto found = store->findAccount(gameId, userId))
            return found->id;
        EXPECT_EQ(store->createAccount({gameId, userId, codec::passwordVerifier(userId, "pw1234"),
                                        "", userId, false}),
                  AccountChange::done);
        return store->findAccount(gameId, userId)->id;
    }

    // The account's key instance (created as the client's first read would), store ->
    // value in the instance's order.
    NamedValues keyInstance(const std::string& userId) {
        std::int64_t account = accountOf(userId);
        ItemClass keys = *store->findItemClass(gameId, kKeyClass);
        store->ensureInstance(account, keys);
        auto list = store->instances(account, keys.id);
        EXPECT_EQ(list.size(), 1u);
        NamedValues out;
        for (const auto& attribute : list.at(0).attributes)
            out.emplace_back(attribute.name, attribute.value);
        return out;
    }

    // What the instance of an account that is `store`'s merchant (or no one's, when
    // empty) must hold.
    NamedValues due(const std::string& ownStore, const std::string& ownKey) {
        NamedValues out;
        for (const auto& store : seedStores(kSeed))
            out.emplace_back(store, store == ownStore ? ownKey : std::string(kNoStoreKey));
        return out;
    }

    platform::testing::TempDirectory dir;
    std::unique_ptr<Store> store;
    std::int64_t gameId = 0;
};

TEST_F(StoreKeys, EachAccountHoldsEveryStoreAndOnlyItsOwnKey) {
    openStore();
    applyShippedSeed();
    const auto merchants = seedMerchants(kSeed);
    ASSERT_EQ(merchants.size(), 4u);
    for (const auto& m : merchants) {
        EXPECT_EQ(keyInstance(m.userId), due(m.store, m.key)) << m.userId;
        auto account = store->findAccount(gameId, m.userId);
        EXPECT_EQ(account->verifier, codec::passwordVerifier(m.userId, m.password));
    }
    // A new player, and the DP, which is a player for this purpose.
    for (const char* player : {"alice01", "centraldp"})
        EXPECT_EQ(keyInstance(player), due("", "")) << player;
}

TEST_F(StoreKeys, NothingTypedLogsADeviceInButItsOwnStoresKey) {
    openStore();
    applyShippedSeed();
    const auto merchants = seedMerchants(kSeed);
    ASSERT_FALSE(merchants.empty());
    // Every key, the empty text, and whatever a player makes of the value it reads.
    std::vector<std::string> typed{
        "",      " ",        "no key",
        "nokey", "no\\tkey", testing::typedIntoKeyField(std::string(kNoStoreKey))};
    for (const auto& m : merchants)
        typed.push_back(m.key);

    for (const std::string& text : typed) {
        EXPECT_EQ(keyLogin(keyInstance("alice01"), text), std::nullopt) << "'" << text << "'";
        EXPECT_EQ(keyLogin(keyInstance("centraldp"), text), std::nullopt) << "'" << text << "'";
        for (const auto& m : merchants) {
            auto expected = text == m.key ? std::optional<std::string>(m.store) : std::nullopt;
            EXPECT_EQ(keyLogin(keyInstance(m.userId), text), expected)
                << m.userId << " typed '" << text << "'";
        }
    }
}

TEST_F(StoreKeys, ADataDirectoryFromBeforeMerchantsIsRepairedAtStart) {
    // The earlier cloudd: its database without the new columns and table, every new
    // key instance a copy of all the keys.
    openStore();
    applySeed(testing::seedWithKeysAsDefaults(kSeed));
    const auto merchants = seedMerchants(kSeed);
    NamedValues leaked = keyInstance("alice01");
    ASSERT_EQ(keyLogin(leaked, merchants[2].key), merchants[2].store) << "the fault to mend";
    keyInstance("bobby01");
    // A player who rewrote its own instance: a key of its choosing and a store of its own.
    std::int64_t carol = accountOf("carol01");
    ItemClass keys = *store->findItemClass(gameId, kKeyClass);
    auto [carolItem, created] = store->ensureInstance(carol, keys);
    ASSERT_TRUE(store->setAttributes(carol, keys.id, carolItem,
                                     {{merchants[0].store, "mine"}, {"假店", "x"}}));
    // A player who never read the keys has nothing to repair.
    accountOf("dave01");
    store.reset();
    {
        Database old(dir.path() / "cloudd.db", ConnectionRole::writer);
        old.execute(
            "DROP TABLE merchants; ALTER TABLE item_classes DROP COLUMN read_only; "
            "ALTER TABLE item_classes DROP COLUMN store_keys;");
    }

    platform::log::ScopedCapture capture;
    openStore();
    applyShippedSeed();
    EXPECT_TRUE(capture->contains("3 player instance(s) rewritten to store names only"));
    for (const auto& line : capture->lines()) {
        for (const auto& m : merchants) {
            EXPECT_EQ(line.message.find(m.key), std::string::npos) << line.message;
            EXPECT_EQ(line.message.find(m.password), std::string::npos) << line.message;
        }
    }
    for (const char* player : {"alice01", "bobby01", "carol01", "dave01"})
        EXPECT_EQ(keyInstance(player), due("", "")) << player;
    EXPECT_EQ(keyInstance(merchants[2].userId), due(merchants[2].store, merchants[2].key));
    EXPECT_TRUE(store->findItemClass(gameId, kKeyClass)->readOnly);

    // The next start finds nothing to rewrite.
    capture->clear();
    SeedSummary again = applySeedFile(*store, kSeed);
    EXPECT_EQ(again.keyInstancesRewritten, 0);
    EXPECT_FALSE(capture->contains("store keys"));
}

TEST_F(StoreKeys, ALaterSeedChangesAKeyOrWithdrawsAMerchant) {
    openStore();
    applyShippedSeed();
    const auto merchants = seedMerchants(kSeed);
    const auto& tpe = merchants[0];
    const auto& river = merchants[2];
    ASSERT_EQ(keyInstance(tpe.userId), due(tpe.store, tpe.key));
    ASSERT_EQ(keyInstance(river.userId), due(river.store, river.key));

    // A deployment's key from the environment, and a store whose merchant is left out.
    nlohmann::ordered_json seed = testing::readSeedJson(kSeed);
    auto& list = seed.at("games").at(0).at("merchants");
    list.erase(list.begin() + 2);
    const std::string variable = list.at(0).at("keyEnv").get<std::string>();
    ASSERT_EQ(setenv(variable.c_str(), "tpe-rotated-0001", 1), 0);
    SeedSummary changed = applySeedText(*store, seed.dump(), "seed.json");
    unsetenv(variable.c_str());
    EXPECT_EQ(changed.keyInstancesRewritten, 2);
    EXPECT_EQ(keyInstance(tpe.userId), due(tpe.store, "tpe-rotated-0001"));
    EXPECT_EQ(keyInstance(river.userId), due("", "")) << "a withdrawn merchant holds no key";

    // Named again, the account that a seed made takes its store back.
    applyShippedSeed();
    EXPECT_EQ(keyInstance(river.userId), due(river.store, river.key));
    EXPECT_EQ(keyInstance(tpe.userId), due(tpe.store, tpe.key));
}

TEST_F(StoreKeys, AUserIdAPlayerRegisteredIsNeverMadeAMerchant) {
    openStore();
    applySeed(testing::seedWithKeysAsDefaults(kSeed));
    const auto merchants = seedMerchants(kSeed);
    accountOf(merchants[3].userId);  // registered by a player before the seed named it
    try {
        applyShippedSeed();
        ADD_FAILURE() << "a player's account was made a merchant";
    } catch (const SeedError& e) {
        EXPECT_NE(std::string(e.what()).find("games[0].merchants[3].userid"), std::string::npos)
            << e.what();
    }
    // Checked before anything was written.
    EXPECT_FALSE(store->findItemClass(gameId, kKeyClass)->readOnly);
    EXPECT_FALSE(store->findAccount(gameId, merchants[0].userId));
}

}  // namespace
}  // namespace cloudd::store
