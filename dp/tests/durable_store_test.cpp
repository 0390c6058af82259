// The durable store: what one run saved is what the next run loads.

#include "dp/durable_store.h"

#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/stat.h>

#include "platform/testing/temp_directory.h"

namespace dp {
namespace {

using platform::testing::TempDirectory;

// Saves registries to real SQLite files and compares what a load gives back. A registry collects
// its changes until takeChanges() hands them over, and save() writes that set, so each save stands
// for one turn of the service. This sample data and expectSame() serve several of the tests, while
// execute() and a second connection put the file into states the store would not produce itself:
// bad rows, a newer format, a held lock.
void fill(Registry& registry) {
    registry.recordDevice(100004, "bob02");
    registry.recordDevice(100007, "merchant1");
    registry.recordMerchant("胡蘿蔔咖啡_台北店", 100007);
    registry.recordMerchant("河岸書店", 100008);
    registry.recordStock({"拿鐵兌換券", StockStatus::soldOut, "胡蘿蔔咖啡_台北店"});
    registry.recordStock({"書籤", StockStatus::redeemable, "河岸書店"});
}

void expectSame(const Registry& a, const Registry& b) {
    EXPECT_EQ(a.devices(), b.devices());
    EXPECT_EQ(a.merchants(), b.merchants());
    EXPECT_EQ(a.stock(), b.stock());
    // The lookup from user id to player id is a separate path from devices(), so a load that
    // restored the map but not the lookup would be caught here.
    for (const auto& [poid, userid] : a.devices()) {
        EXPECT_EQ(b.deviceOf(userid), poid);
    }
}

// Goes around the store with plain SQL. A failed ASSERT here leaves only this helper, not the
// calling test.
void execute(const std::filesystem::path& file, const char* sql) {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(file.c_str(), &db), SQLITE_OK);
    EXPECT_EQ(sqlite3_exec(db, sql, nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(db);
    sqlite3_close(db);
}

TEST(DurableStore, ARestartLoadsWhatWasSavedAndCountsTheStart) {
    TempDirectory dir;
    // The state directory does not exist yet, so opening the store has to create it.
    const auto file = dir.path() / "state" / "dp.db";
    Registry saved;
    {
        DurableStore store(file);
        EXPECT_EQ(store.countStart(), 1u);
        fill(saved);
        store.save(saved, saved.takeChanges());
        // A later turn's changes: removals and replacements.
        saved.forgetDevice("merchant1");  // takes 胡蘿蔔咖啡_台北店 with it
        // The store is already known under 100008, so this has to replace its row and not add a
        // second one.
        saved.recordMerchant("河岸書店", 100009);
        saved.recordStock({"書籤", StockStatus::soldOut, "河岸書店"});
        store.save(saved, saved.takeChanges());
    }
    struct stat info {};
    ASSERT_EQ(::stat(file.c_str(), &info), 0);
    // The mask drops the file type bits; what remains must be read and write for the owner alone.
    EXPECT_EQ(info.st_mode & 0777, 0600u);

    DurableStore again(file);
    EXPECT_EQ(again.countStart(), 2u);
    Registry loaded;
    again.load(loaded);
    expectSame(saved, loaded);
    // Two devices were filled in and merchant1 was forgotten, which leaves bob02.
    EXPECT_EQ(loaded.devices().size(), 1u);
    EXPECT_FALSE(loaded.hasChanges()) << "what was loaded is not written back";
}

TEST(DurableStore, UserIdsThatMoveBetweenPlayersInOneTurnAreSaved) {
    TempDirectory dir;
    DurableStore store(dir / "dp.db");
    Registry registry;
    registry.recordDevice(100004, "bob02");
    registry.recordDevice(100005, "carol");
    store.save(registry, registry.takeChanges());
    // In one turn: the two user ids swap player ids (each pairing replaces the old one).
    registry.recordDevice(100004, "carol");
    registry.recordDevice(100005, "bob02");
    // Written row by row, 100004 with carol can meet the old row 100005 with carol, so the save
    // must cope with a user id that is briefly on two rows.
    store.save(registry, registry.takeChanges());

    Registry loaded;
    store.load(loaded);
    expectSame(registry, loaded);
}

TEST(DurableStore, AFailedSaveLeavesTheLastTurnWhole) {
    TempDirectory dir;
    const auto file = dir / "dp.db";
    Registry registry;
    fill(registry);
    DurableStore store(file);
    store.save(registry, registry.takeChanges());
    // A copy from before the new changes: it is what the file must still hold after the failed
    // save.
    const auto before = registry;

    // Another program holds the write lock: the whole turn fails, nothing of it lands.
    sqlite3* other = nullptr;
    ASSERT_EQ(sqlite3_open(file.c_str(), &other), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(other, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK);
    registry.recordDevice(100010, "dave");
    registry.recordStock({"書籤", StockStatus::soldOut, "河岸書店"});
    // Taking the changes empties them from the registry, so the caller has to keep this set until
    // a save succeeds; the retry below passes the same one.
    const RegistryChanges changes = registry.takeChanges();
    EXPECT_THROW(store.save(registry, changes), StoreError);
    sqlite3_exec(other, "ROLLBACK", nullptr, nullptr, nullptr);
    sqlite3_close(other);

    Registry loaded;
    store.load(loaded);
    expectSame(before, loaded);
    // Saved again once the lock is gone.
    store.save(registry, changes);
    Registry later;
    store.load(later);
    expectSame(registry, later);
}

TEST(DurableStore, RowsThatNoLongerParseAreSkipped) {
    TempDirectory dir;
    const auto file = dir / "dp.db";
    {
        DurableStore store(file);
        Registry registry;
        fill(registry);
        store.save(registry, registry.takeChanges());
    }
    // One bad row per table: player id 0, a negative player id, and a status that is neither of
    // the two known ones. Loading must drop just these and keep the good rows beside them.
    execute(file,
            "INSERT INTO devices VALUES (0, 'zero');"
            "INSERT INTO merchants VALUES ('木屋甜點', -3);"
            "INSERT INTO stock VALUES ('木屋甜點', '蜂蜜蛋糕', '缺貨');");
    DurableStore store(file);
    Registry loaded;
    store.load(loaded);
    Registry expected;
    fill(expected);
    expectSame(expected, loaded);
}

TEST(DurableStore, FilesItCannotUseAreRefusedWithTheirName) {
    TempDirectory dir;
    const auto newer = dir / "newer.db";
    { DurableStore store(newer); }
    // The store was opened once before, so the file is valid in every respect but its version
    // number.
    execute(newer, "PRAGMA user_version = 2");
    try {
        DurableStore store(newer);
        FAIL() << "a newer format was opened";
    } catch (const StoreError& failure) {
        EXPECT_NE(std::string(failure.what()).find("newer.db"), std::string::npos);
        EXPECT_NE(std::string(failure.what()).find("format 2"), std::string::npos);
    }

    const auto garbage = dir / "garbage.db";
    platform::testing::writeText(garbage, std::string(4096, 'x'));
    // SQLite opens such a file without complaint and reports it only on the first read, so the
    // constructor has to touch the content to refuse it.
    EXPECT_THROW(DurableStore store(garbage), StoreError);
}

}  // namespace
}  // namespace dp
