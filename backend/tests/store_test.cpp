/*
 * Runs the store directly against a real database file in a temporary directory, with no server in
 * front of it. Each test begins with one game, one item class with two defaults and two accounts,
 * and passes the ids kept from that setup to the calls it checks. The tests cover who may change
 * an instance, which ids may come back, who may enter a scene, and how accounts and sessions
 * replace one another. The last ones look at the file itself: its permissions, its content after
 * reopening, and writes from several threads at once.
 */
#include "backend/store/store.h"

#include <gtest/gtest.h>

#include <set>
#include <thread>

#include "backend/codec/codec.h"
#include "platform/testing/temp_directory.h"

namespace cloudd::store {
namespace {

class StoreTest : public ::testing::Test {
  protected:
    // The game comes first because the item class and the accounts carry its id.
    void SetUp() override {
        store = std::make_unique<Store>(dir.path() / "cloudd.db");
        gameId = store->upsertGame("83E6439B-98A2-496E-B699-F08124FB219E",
                                   std::vector<std::uint8_t>(128, 7));
        ItemClass record;
        record.gameId = gameId;
        record.iguid = "da54bfe7-b269-4ffe-b410-3455c3a32ec2";
        record.name = "record";
        // The order matters: tests read Level at index 0 and XP at index 1.
        record.defaults = {{"Level", "1"}, {"XP", "0"}};
        store->upsertItemClass(record);
        // Read back because the record built here was never given the id that the instance calls
        // need.
        itemClass = *store->findItemClass(gameId, record.iguid);
        alice = account("alice");
        bob = account("bobby");
    }

    // Creating an account reports only an outcome, so the id comes from a lookup afterwards.
    std::int64_t account(const std::string& userId) {
        EXPECT_EQ(store->createAccount(
                      {gameId, userId, codec::passwordVerifier(userId, "pw"), "", userId, false}),
                  AccountChange::done);
        return store->findAccount(gameId, userId)->id;
    }

    platform::testing::TempDirectory dir;
    std::unique_ptr<Store> store;
    std::int64_t gameId = 0;
    ItemClass itemClass;
    std::int64_t alice = 0;
    std::int64_t bob = 0;
};

TEST_F(StoreTest, GameLookupIgnoresLetterCase) {
    // The setup registered this id in capitals, so the lower-case lookup finds it only if case is
    // ignored.
    ASSERT_TRUE(store->findGame("83e6439b-98a2-496e-b699-f08124fb219e"));
    EXPECT_EQ(store->findGame("83E6439B-98A2-496E-B699-F08124FB219E")->certificate.size(), 128u);
    EXPECT_FALSE(store->findGame("00000000-0000-0000-0000-000000000000"));
}

TEST_F(StoreTest, OneInstancePerAccountAndClassStartsWithTheDefaults) {
    auto [first, created] = store->ensureInstance(alice, itemClass);
    EXPECT_TRUE(created);
    auto [again, createdAgain] = store->ensureInstance(alice, itemClass);
    EXPECT_EQ(again, first);
    EXPECT_FALSE(createdAgain);

    auto list = store->instances(alice, itemClass.id);
    ASSERT_EQ(list.size(), 1u);
    ASSERT_EQ(list[0].attributes.size(), 2u);
    EXPECT_EQ(list[0].attributes[0].name, "Level");
    EXPECT_EQ(list[0].attributes[0].value, "1");
    EXPECT_FALSE(list[0].attributes[0].stamp.empty());
    // Listing doesn't create an instance, unlike ensureInstance, so the other account still has
    // none.
    EXPECT_TRUE(store->instances(bob, itemClass.id).empty());
}

TEST_F(StoreTest, WritesReachOnlyTheOwnersInstance) {
    auto [aliceItem, created] = store->ensureInstance(alice, itemClass);
    ASSERT_TRUE(created);
    // The class and item id are right and only the account is wrong, so the refusal rests on
    // ownership alone.
    EXPECT_FALSE(store->setAttributes(bob, itemClass.id, aliceItem, {{"XP", "999"}}));
    EXPECT_FALSE(store->deleteInstance(bob, itemClass.id, aliceItem));
    // Still the default, so neither the refused write nor the refused delete touched the instance.
    EXPECT_EQ(store->instances(alice, itemClass.id)[0].attributes[1].value, "0");

    // A known name is changed in place and keeps its index, while an unknown one is added at the
    // end: XP stays at 1 and New lands at 2.
    ASSERT_TRUE(store->setAttributes(alice, itemClass.id, aliceItem, {{"XP", "12"}, {"New", "x"}}));
    auto attributes = store->instances(alice, itemClass.id)[0].attributes;
    ASSERT_EQ(attributes.size(), 3u);
    EXPECT_EQ(attributes[1].value, "12");
    EXPECT_EQ(attributes[2].name, "New");
}

TEST_F(StoreTest, DeletedInstanceIdsAreNeverReused) {
    auto [first, created] = store->ensureInstance(alice, itemClass);
    ASSERT_TRUE(created);
    ASSERT_TRUE(store->deleteInstance(alice, itemClass.id, first));
    EXPECT_FALSE(store->setAttributes(alice, itemClass.id, first, {{"XP", "1"}}));
    auto [second, recreated] = store->ensureInstance(alice, itemClass);
    EXPECT_TRUE(recreated);
    EXPECT_NE(second, first);
    // Tried again now that a replacement exists: a client still holding the old id must not reach
    // the new instance.
    EXPECT_FALSE(store->setAttributes(alice, itemClass.id, first, {{"XP", "1"}}));
}

TEST_F(StoreTest, ScenesShareOneChannelAndPlayersAndScenesShareTheIdSpace) {
    const std::string sguid = "28c0095c-b9a7-4512-a9ae-66ddd237e399";
    auto a = store->enterScene(gameId, sguid, alice, false, 0);
    // The same scene id in capitals must lead to the same channel. Both entries pass 0 and so ask
    // for no particular channel.
    auto b = store->enterScene(gameId, "28C0095C-B9A7-4512-A9AE-66DDD237E399", bob, false, 0);
    ASSERT_EQ(a.outcome, SceneEntry::entered);
    EXPECT_EQ(a.channel, b.channel);
    EXPECT_TRUE(store->isSceneMember(gameId, a.channel, alice));
    EXPECT_TRUE(store->isSceneMember(gameId, a.channel, bob));
    // A set drops duplicates, so its size is 3 only if the channel and both players' ids all
    // differ. If the channel equalled one player's id, it would be 2.
    std::set<std::uint32_t> ids{a.channel, store->findAccountById(alice)->poid,
                                store->findAccountById(bob)->poid};
    EXPECT_EQ(ids.size(), 3u);
    // Being a member already doesn't help when the channel asked for isn't the scene's own.
    EXPECT_EQ(store->enterScene(gameId, sguid, bob, false, a.channel + 1).outcome,
              SceneEntry::wrongChannel);
}

TEST_F(StoreTest, LockedSceneAdmitsOnlyItsCreatorAndMembers) {
    const std::string sguid = "d28d0cf1-a048-486d-ab36-fa3b0d044f79";
    auto created = store->enterScene(gameId, sguid, alice, true, 0);
    ASSERT_EQ(created.outcome, SceneEntry::entered);
    EXPECT_EQ(store->enterScene(gameId, sguid, bob, false, 0).outcome, SceneEntry::locked);
    // The refused entry must not leave a membership behind, or the next attempt could get in as a
    // member.
    EXPECT_FALSE(store->isSceneMember(gameId, created.channel, bob));
    // The creator comes back without asking for a lock and is still let in.
    EXPECT_EQ(store->enterScene(gameId, sguid, alice, false, 0).outcome, SceneEntry::entered);
}

TEST_F(StoreTest, AccountRulesUserIdAndEmailUniquePerGame) {
    EXPECT_EQ(store->createAccount({gameId, "alice", "v", "", "alice", false}),
              AccountChange::userIdTaken);
    EXPECT_EQ(store->createAccount({gameId, "carol", "v", "c@x.org", "carol", true}),
              AccountChange::done);
    // Only the email clashes here. The setup's two accounts both have an empty one, so empty
    // emails don't count as duplicates.
    EXPECT_EQ(store->createAccount({gameId, "dave", "v", "c@x.org", "dave", false}),
              AccountChange::emailTaken);
    auto carol = store->findAccount(gameId, "carol");
    ASSERT_TRUE(carol && carol->quick);
    EXPECT_EQ(store->upgradeAccount(carol->id, "alice", "v2", ""), AccountChange::userIdTaken);
    // Keeping its own email is no clash for the account being upgraded. The refused attempt before
    // it left the account quick, or this one would fail.
    EXPECT_EQ(store->upgradeAccount(carol->id, "caroline", "v2", "c@x.org"), AccountChange::done);
    auto upgraded = store->findAccount(gameId, "caroline");
    ASSERT_TRUE(upgraded);
    EXPECT_FALSE(upgraded->quick);
    // The upgrade renames the same account: its poid stays, while the nickname follows the new
    // user id.
    EXPECT_EQ(upgraded->poid, carol->poid);
    EXPECT_EQ(upgraded->nickname, "caroline");
    EXPECT_EQ(store->upgradeAccount(carol->id, "carol2", "v3", ""), AccountChange::notQuick);
}

TEST_F(StoreTest, SessionsAreRandomAndAnAccountKeepsOnlyItsNewest) {
    Session first = store->openSession(gameId, alice, 1);
    EXPECT_EQ(first.accessToken.size(), 32u);
    EXPECT_EQ(first.poid, store->findAccountById(alice)->poid);
    for (int i = 0; i < 8; ++i)
        store->openSession(gameId, alice, 1);
    // Eight newer sessions have been opened by now, so the first must be gone.
    EXPECT_FALSE(store->findSession(first.ssn));
    Session last = store->openSession(gameId, alice, 1);
    auto found = store->findSession(last.ssn);
    ASSERT_TRUE(found);
    EXPECT_EQ(found->accessToken, last.accessToken);
    EXPECT_NE(last.ssn, first.ssn);
}

TEST_F(StoreTest, DatabaseFileIsPrivateToItsOwner) {
    auto perms = std::filesystem::status(dir.path() / "cloudd.db").permissions();
    // Masks out the owner's bits, so only group and others count: mode 0600 gives none, while 0640
    // would leave the group's read bit and fail.
    EXPECT_EQ(perms & (std::filesystem::perms::group_all | std::filesystem::perms::others_all),
              std::filesystem::perms::none);
}

TEST_F(StoreTest, CommittedWritesSurviveReopening) {
    auto [item, created] = store->ensureInstance(alice, itemClass);
    ASSERT_TRUE(created);
    ASSERT_TRUE(store->setAttributes(alice, itemClass.id, item, {{"XP", "77"}}));
    // Closes the first store before the file is opened again, so the value can come only from
    // disk. The account and class ids from before must still hold too.
    store.reset();
    Store reopened(dir.path() / "cloudd.db");
    EXPECT_EQ(reopened.instances(alice, itemClass.id)[0].attributes[1].value, "77");
}

TEST_F(StoreTest, ConcurrentWritersLoseNothing) {
    auto [item, created] = store->ensureInstance(alice, itemClass);
    ASSERT_TRUE(created);
    // Each thread writes its own attribute, so the outcome doesn't depend on how they interleave:
    // 2 defaults plus 8 new names make 10 attributes, and each new one ends at "19".
    constexpr int kThreads = 8, kWrites = 20;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < kWrites; ++i) {
                store->setAttributes(alice, itemClass.id, item,
                                     {{"t" + std::to_string(t), std::to_string(i)}});
                // Mixes reads with the other threads' writes on the same store object.
                store->instances(alice, itemClass.id);
            }
        });
    }
    for (auto& t : threads)
        t.join();
    auto attributes = store->instances(alice, itemClass.id)[0].attributes;
    ASSERT_EQ(attributes.size(), 2u + kThreads);
    // Skips the two defaults. The order of the rest depends on which thread wrote first, so only
    // the values are checked and not the names.
    for (std::size_t i = 2; i < attributes.size(); ++i) {
        EXPECT_EQ(attributes[i].value, std::to_string(kWrites - 1));
    }
}

}  // namespace
}  // namespace cloudd::store
