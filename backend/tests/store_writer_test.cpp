// The store's writer: changes that queue up together commit in one transaction, a
// change that fails in a group is undone alone, readers never wait for the writer, and
// the write-ahead log starts over instead of growing through a long write phase.
//
// To queue changes deterministically a test takes SQLite's write lock from a
// connection of its own: the writer's next transaction waits for it, and whatever
// arrives meanwhile forms the group after that.

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <future>
#include <thread>

#include "backend/codec/codec.h"
#include "backend/store/snapshot.h"
#include "backend/store/sqlite.h"
#include "backend/store/store.h"
#include "platform/testing/temp_directory.h"

namespace cloudd::store {
namespace {

using namespace std::chrono_literals;

// SQLite's write lock, taken from outside the store until release() or the end.
class OutsideWriteLock {
  public:
    explicit OutsideWriteLock(const std::filesystem::path& file) {
        EXPECT_EQ(sqlite3_open(file.c_str(), &db_), SQLITE_OK);
        EXPECT_EQ(sqlite3_exec(db_, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK);
    }
    ~OutsideWriteLock() {
        release();
        sqlite3_close(db_);
    }
    void release() {
        if (sqlite3_get_autocommit(db_) == 0)
            sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
    }

  private:
    sqlite3* db_ = nullptr;
};

class StoreWriterTest : public ::testing::Test {
  protected:
    void SetUp() override { open({}); }

    void open(StoreSettings settings) {
        store.reset();
        store = std::make_unique<Store>(dir.path() / "cloudd.db", settings);
        gameId = store->upsertGame("83e6439b-98a2-496e-b699-f08124fb219e",
                                   std::vector<std::uint8_t>(128, 7));
        ItemClass record;
        record.gameId = gameId;
        record.iguid = "da54bfe7-b269-4ffe-b410-3455c3a32ec2";
        record.name = "record";
        record.defaults = {{"XP", "0"}};
        store->upsertItemClass(record);
        itemClass = *store->findItemClass(gameId, record.iguid);
    }

    struct Player {
        std::int64_t account = 0;
        std::int64_t item = 0;
        std::uint32_t poid = 0;
    };
    Player player(const std::string& userId) {
        EXPECT_EQ(store->createAccount({gameId, userId, "v", "", userId, false}),
                  AccountChange::done);
        auto account = *store->findAccount(gameId, userId);
        return {account.id, store->ensureInstance(account.id, itemClass).first, account.poid};
    }

    std::string xp(const Player& p) {
        const auto instances = store->instances(p.account, itemClass.id);
        for (const auto& a : instances.at(0).attributes) {
            if (a.name == "XP")
                return a.value;
        }
        return "";
    }

    // Starts `change` on a thread of its own and returns once the writer has it queued.
    std::future<void> queue(std::function<void()> change) {
        std::uint64_t before = store->writeStats().queued;
        auto done = std::async(std::launch::async, std::move(change));
        const auto deadline = std::chrono::steady_clock::now() + 5s;
        while (store->writeStats().queued <= before && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(1ms);
        EXPECT_GT(store->writeStats().queued, before) << "the change never reached the queue";
        return done;
    }

    // Starts a write that the writer takes at once and that then waits for the lock.
    std::future<void> plug(const Player& p) {
        auto done = std::async(std::launch::async, [this, p] {
            store->setAttributes(p.account, itemClass.id, p.item, {{"XP", "plug"}});
        });
        const auto deadline = std::chrono::steady_clock::now() + 5s;
        while (store->writeStats().running == 0 && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(1ms);
        EXPECT_EQ(store->writeStats().running, 1u) << "the writer never took the plug";
        return done;
    }

    platform::testing::TempDirectory dir;
    std::unique_ptr<Store> store;
    std::int64_t gameId = 0;
    ItemClass itemClass;
};

TEST_F(StoreWriterTest, ChangesThatArriveTogetherShareOneCommitAndReadersDoNotWait) {
    Player plugged = player("plugged");
    std::vector<Player> players;
    for (int i = 0; i < 6; ++i)
        players.push_back(player("player" + std::to_string(i)));
    const WriteStats before = store->writeStats();

    OutsideWriteLock lock(store->file());
    auto first = plug(plugged);
    std::vector<std::future<void>> writes;
    for (std::size_t i = 0; i < players.size(); ++i) {
        writes.push_back(queue([&, i] {
            store->setAttributes(players[i].account, itemClass.id, players[i].item,
                                 {{"XP", std::to_string(100 + i)}});
        }));
    }
    // The writer is held up; look-ups are not, and see only what was committed.
    EXPECT_EQ(xp(players[0]), "0");
    EXPECT_TRUE(store->findSession("no such session") == std::nullopt);
    for (auto& w : writes)
        EXPECT_EQ(w.wait_for(0s), std::future_status::timeout) << "answered before its commit";

    lock.release();
    first.get();
    for (auto& w : writes)
        w.get();
    const WriteStats after = store->writeStats();
    EXPECT_EQ(after.changes - before.changes, players.size() + 1);
    EXPECT_EQ(after.commits - before.commits, 2u) << "the plug, then the six queued behind it";

    store.reset();
    store = std::make_unique<Store>(dir.path() / "cloudd.db");
    for (std::size_t i = 0; i < players.size(); ++i)
        EXPECT_EQ(xp(players[i]), std::to_string(100 + i));
}

TEST_F(StoreWriterTest, AFailingChangeIsUndoneAloneAndTheRestOfItsGroupCommits) {
    Player plugged = player("plugged");
    Player alice = player("alice");
    Player bob = player("bobby");
    const WriteStats before = store->writeStats();

    OutsideWriteLock lock(store->file());
    auto first = plug(plugged);
    auto aliceWrite = queue([&] {
        EXPECT_TRUE(store->setAttributes(alice.account, itemClass.id, alice.item, {{"XP", "11"}}));
    });
    // Takes a channel id, then breaks a foreign key: the channel must go with it.
    auto broken = queue([&] {
        store->createAccount({gameId + 1000, "orphan", "v", "", "orphan", false});
    });
    auto bobWrite = queue([&] {
        EXPECT_TRUE(store->setAttributes(bob.account, itemClass.id, bob.item,
                                         {{"XP", "22"}, {"Level", "2"}}));
    });
    lock.release();
    first.get();
    aliceWrite.get();
    EXPECT_THROW(broken.get(), SqliteError);
    bobWrite.get();

    const WriteStats after = store->writeStats();
    EXPECT_EQ(after.commits - before.commits, 2u) << "the three were not one group";
    EXPECT_EQ(after.changes - before.changes, 3u);
    EXPECT_EQ(xp(alice), "11");
    EXPECT_EQ(xp(bob), "22");
    EXPECT_EQ(store->instances(bob.account, itemClass.id)[0].attributes.size(), 2u);
    EXPECT_FALSE(store->findAccount(gameId + 1000, "orphan"));
    // No channel id was used up by the undone change.
    EXPECT_EQ(player("carol").poid, bob.poid + 1);
}

TEST_F(StoreWriterTest, TheWriteAheadLogStartsOverDuringALongWritePhase) {
    constexpr int kCheckpointPages = 64;
    open({kCheckpointPages});
    constexpr int kWriters = 8, kWritesEach = 200, kReaders = 4;
    std::vector<Player> players;
    for (int i = 0; i < kWriters; ++i)
        players.push_back(player("writer" + std::to_string(i)));

    const auto wal = std::filesystem::path(store->file().string() + "-wal");
    std::atomic<bool> writing{true};
    std::atomic<std::uintmax_t> largest{0};
    std::vector<std::thread> threads;
    // Readers that always hold some older snapshot keep a checkpoint that does not
    // wait for them from ever copying the whole log.
    for (int r = 0; r < kReaders; ++r) {
        threads.emplace_back([&, r] {
            while (writing) {
                auto snapshot = store->read();
                snapshot.instances(players[r].account, itemClass.id);
                snapshot.findSession("none");
            }
        });
    }
    std::vector<std::thread> writers;
    for (int w = 0; w < kWriters; ++w) {
        writers.emplace_back([&, w] {
            for (int i = 0; i < kWritesEach; ++i) {
                store->setAttributes(players[w].account, itemClass.id, players[w].item,
                                     {{"XP", std::to_string(i)}, {"pad", std::string(300, 'x')}});
                std::error_code ignored;
                auto size = std::filesystem::file_size(wal, ignored);
                auto seen = largest.load();
                while (size != static_cast<std::uintmax_t>(-1) && size > seen &&
                       !largest.compare_exchange_weak(seen, size)) {
                }
            }
        });
    }
    for (auto& t : writers)
        t.join();
    writing = false;
    for (auto& t : threads)
        t.join();

    const WriteStats stats = store->writeStats();
    EXPECT_GT(stats.checkpoints, 0u);
    // Without restarts the log holds every commit's pages, several times this.
    constexpr std::uintmax_t kFrame = 4096 + 24;
    EXPECT_LE(largest.load(), 4 * kCheckpointPages * kFrame)
        << stats.commits << " commits, " << stats.checkpoints << " checkpoints";
    for (int w = 0; w < kWriters; ++w)
        EXPECT_EQ(xp(players[w]), std::to_string(kWritesEach - 1));
}

TEST_F(StoreWriterTest, CheckpointAtShutdownEmptiesTheLog) {
    Player p = player("closing");
    ASSERT_TRUE(store->setAttributes(p.account, itemClass.id, p.item, {{"XP", "5"}}));
    const auto wal = std::filesystem::path(store->file().string() + "-wal");
    ASSERT_GT(std::filesystem::file_size(wal), 0u);
    store->checkpoint();
    EXPECT_EQ(std::filesystem::file_size(wal), 0u);
    EXPECT_EQ(xp(p), "5");
}

// ---- the connection's statement cache ---------------------------------------------------

TEST(StatementCache, ALentStatementIsResetWhenItsHandleEndsAndMayBeNested) {
    platform::testing::TempDirectory dir;
    Database db(dir.path() / "cache.db", ConnectionRole::writer);
    db.execute(
        "CREATE TABLE t(k INTEGER PRIMARY KEY, v TEXT); "
        "INSERT INTO t VALUES(1, 'one'), (2, 'two'), (3, 'three')");
    constexpr std::string_view kSql = "SELECT v FROM t WHERE k >= ? ORDER BY k";
    {
        auto outer = db.prepare(kSql);
        outer.bind(1, std::int64_t{2});
        ASSERT_TRUE(outer.step());
        EXPECT_EQ(outer.text(0), "two");
        // The same query while the cached one is half read.
        auto inner = db.prepare(kSql);
        inner.bind(1, std::int64_t{1});
        ASSERT_TRUE(inner.step());
        EXPECT_EQ(inner.text(0), "one");
        ASSERT_TRUE(outer.step());
        EXPECT_EQ(outer.text(0), "three");
    }
    // Nothing is left mid-query (which would hold a read transaction open).
    for (sqlite3_stmt* s = sqlite3_next_stmt(db.handle(), nullptr); s != nullptr;
         s = sqlite3_next_stmt(db.handle(), s)) {
        EXPECT_FALSE(sqlite3_stmt_busy(s)) << sqlite3_sql(s);
    }
    // The cached statement again, its earlier binding gone.
    auto again = db.prepare(kSql);
    again.bind(1, std::int64_t{3});
    ASSERT_TRUE(again.step());
    EXPECT_EQ(again.text(0), "three");
    EXPECT_FALSE(again.step());
}

}  // namespace
}  // namespace cloudd::store
