/*
 * Keeps games, accounts, sessions, item classes, item instances and scenes in one SQLite file.
 * Look-ups go through read(), which gives a Snapshot on a pooled reading connection; changes go
 * through write(), which hands a function to the group writer and brings back its result. A change
 * makes its checks and its updates inside the same function, so no other change comes between
 * them. That function may run more than once, so timestamps, random ids and lower-cased keys are
 * worked out before it.
 */
#include "backend/store/store.h"

#include <fmt/chrono.h>
#include <fmt/format.h>

#include <chrono>
#include <ctime>
#include <optional>
#include <stdexcept>
#include <type_traits>

#include "backend/codec/codec.h"
#include "backend/store/detail/group_writer.h"
#include "backend/store/detail/reader_pool.h"
#include "backend/store/detail/text.h"
#include "backend/store/snapshot.h"
#include "backend/store/sqlite.h"

// How this file is organised: the schema, opening the store with its writer and
// readers, then one section per kind of record in the order of the header. Look-ups
// are the snapshot's (snapshot.cpp); each change here is one function the writer runs.

namespace cloudd::store {
namespace {

// Run at every opening, so each statement must be harmless on a filled database. IF NOT EXISTS
// leaves an existing table as it is: a column added here does not reach older files. The two
// sequence rows are inserted only when absent; a fresh file therefore hands out 100001 as its
// first channel and 5001 as its first instance, and a reopened one carries on from its last id.
constexpr std::string_view kSchema = R"sql(
CREATE TABLE IF NOT EXISTS games(
  id INTEGER PRIMARY KEY,
  guid TEXT NOT NULL UNIQUE,
  certificate BLOB NOT NULL);
-- Player ids and scene ids share one channel-id space.
CREATE TABLE IF NOT EXISTS channels(
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  kind TEXT NOT NULL);
CREATE TABLE IF NOT EXISTS accounts(
  id INTEGER PRIMARY KEY,
  game_id INTEGER NOT NULL REFERENCES games(id),
  userid TEXT NOT NULL,
  verifier TEXT NOT NULL,
  email TEXT NOT NULL,
  nickname TEXT NOT NULL,
  quick INTEGER NOT NULL,
  active INTEGER NOT NULL DEFAULT 1,
  poid INTEGER NOT NULL UNIQUE REFERENCES channels(id),
  created TEXT NOT NULL,
  UNIQUE(game_id, userid));
CREATE INDEX IF NOT EXISTS accounts_by_email ON accounts(game_id, email);
CREATE TABLE IF NOT EXISTS sessions(
  ssn TEXT PRIMARY KEY,
  game_id INTEGER NOT NULL REFERENCES games(id),
  account_id INTEGER NOT NULL REFERENCES accounts(id) ON DELETE CASCADE,
  srv INTEGER NOT NULL,
  token TEXT NOT NULL,
  created TEXT NOT NULL);
CREATE INDEX IF NOT EXISTS sessions_by_account ON sessions(account_id);
CREATE TABLE IF NOT EXISTS item_classes(
  id INTEGER PRIMARY KEY,
  game_id INTEGER NOT NULL REFERENCES games(id),
  iguid TEXT NOT NULL,
  name TEXT NOT NULL,
  description TEXT NOT NULL,
  type TEXT NOT NULL,
  price TEXT NOT NULL,
  image TEXT NOT NULL,
  UNIQUE(game_id, iguid));
CREATE TABLE IF NOT EXISTS class_attributes(
  class_id INTEGER NOT NULL REFERENCES item_classes(id) ON DELETE CASCADE,
  ordinal INTEGER NOT NULL,
  name TEXT NOT NULL,
  value TEXT NOT NULL,
  PRIMARY KEY(class_id, name));
CREATE TABLE IF NOT EXISTS class_defaults(
  class_id INTEGER NOT NULL REFERENCES item_classes(id) ON DELETE CASCADE,
  ordinal INTEGER NOT NULL,
  name TEXT NOT NULL,
  value TEXT NOT NULL,
  PRIMARY KEY(class_id, name));
-- AUTOINCREMENT: a deleted instance's id is never handed out again.
CREATE TABLE IF NOT EXISTS instances(
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  account_id INTEGER NOT NULL REFERENCES accounts(id) ON DELETE CASCADE,
  class_id INTEGER NOT NULL REFERENCES item_classes(id) ON DELETE CASCADE,
  name TEXT NOT NULL,
  expire TEXT NOT NULL,
  created TEXT NOT NULL,
  UNIQUE(account_id, class_id));
CREATE TABLE IF NOT EXISTS instance_attributes(
  instance_id INTEGER NOT NULL REFERENCES instances(id) ON DELETE CASCADE,
  name TEXT NOT NULL,
  value TEXT NOT NULL,
  stamp TEXT NOT NULL,
  PRIMARY KEY(instance_id, name));
CREATE TABLE IF NOT EXISTS scenes(
  channel INTEGER PRIMARY KEY REFERENCES channels(id),
  game_id INTEGER NOT NULL REFERENCES games(id),
  sguid TEXT NOT NULL,
  locked INTEGER NOT NULL,
  creator INTEGER,
  UNIQUE(game_id, sguid));
CREATE TABLE IF NOT EXISTS scene_members(
  channel INTEGER NOT NULL REFERENCES scenes(channel) ON DELETE CASCADE,
  account_id INTEGER NOT NULL REFERENCES accounts(id) ON DELETE CASCADE,
  PRIMARY KEY(channel, account_id));
-- Channel ids start high enough to look like ids, low enough to fit 32 bits.
INSERT INTO sqlite_sequence(name, seq)
  SELECT 'channels', 100000 WHERE NOT EXISTS (SELECT 1 FROM sqlite_sequence WHERE name = 'channels');
INSERT INTO sqlite_sequence(name, seq)
  SELECT 'instances', 5000 WHERE NOT EXISTS (SELECT 1 FROM sqlite_sequence WHERE name = 'instances');
)sql";

// An account keeps this many sessions; older ones end when a new one opens.
constexpr int kSessionsPerAccount = 8;

using detail::lower;

// Reserves an id in the space that players and scenes share. Call it inside the change that
// inserts the row using the id, and before that insert, because poid and scenes.channel are
// foreign keys into channels. lastInsertId is read at once, before another insert moves it.
std::uint32_t newChannel(Database& db, std::string_view kind) {
    db.prepare("INSERT INTO channels(kind) VALUES(?)").bind(1, kind).run();
    return static_cast<std::uint32_t>(db.lastInsertId());
}

// Makes the table hold exactly the given values for this class, so names missing from the new list
// disappear. A table name cannot be a bound parameter and is formatted into the SQL; pass only
// fixed names, as upsertItemClass does.
void replaceNamedValues(Database& db, std::string_view table, std::int64_t classId,
                        const NamedValues& values) {
    db.prepare(fmt::format("DELETE FROM {} WHERE class_id = ?", table)).bind(1, classId).run();
    auto insert =
        db.prepare(fmt::format("INSERT INTO {}(class_id, ordinal, name, value) VALUES(?, ?, ?, ?) "
                               "ON CONFLICT(class_id, name) DO NOTHING",
                               table));
    // Records the list order, which the snapshot sorts by. When a name repeats, the first value
    // wins: a=1, b=2, a=3 stores a=1 at 0 and b=2 at 1, and the third is skipped. A skipped entry
    // still uses up a number, which leaves a gap but does not disturb the order.
    std::int64_t ordinal = 0;
    for (const auto& [name, value] : values) {
        insert.bind(1, classId).bind(2, ordinal++).bind(3, name).bind(4, value);
        insert.run();
        // A stepped statement must be reset before it can be bound for the next value.
        insert.reset();
    }
}

}  // namespace

// Rounding down to whole seconds keeps %S from printing a fraction. Fields run from year to second
// with fixed widths, so comparing the texts also compares the times.
std::string nowText() {
    return fmt::format("{:%Y-%m-%d %H:%M:%S}",
                       std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now()));
}

// ---- opening, the writer and the readers ---------------------------------------------

Store::Store(std::filesystem::path file, StoreSettings settings) : file_(std::move(file)) {
    // The writer's connection comes first: it creates the file and the schema, so the tables are
    // there before the pool of readers is set up.
    auto db = std::make_unique<Database>(file_, ConnectionRole::writer);
    // The database holds login verifiers and session tokens: readable by its owner
    // alone (SQLite gives its -wal and -shm files the same mode).
    std::filesystem::permissions(
        file_, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    db->execute(kSchema);
    writer_ = std::make_unique<detail::GroupWriter>(std::move(db), settings);
    readers_ = std::make_unique<detail::ReaderPool>(file_);
}

// Defined here, where GroupWriter and ReaderPool are complete types that can be destroyed.
Store::~Store() = default;

// Runs a change on the writer and passes on what it returns. The change may be run again, so it
// must not build on state it captured and altered in an earlier run; everything it does should
// follow from the database and its inputs. Changes without a result take their own branch, since
// there is no optional of void.
template <class Change>
auto Store::write(Change&& change) {
    using Result = std::invoke_result_t<Change&, Database&>;
    if constexpr (std::is_void_v<Result>) {
        writer_->run([&](Database& db) { change(db); });
    } else {
        // Assigned afresh each time the writer runs the change.
        std::optional<Result> result;
        writer_->run([&](Database& db) { result = change(db); });
        // The result lives in this frame and is filled through a reference, so it is read only
        // after run() has returned.
        return std::move(*result);
    }
}

// Each call opens a new snapshot, so two look-ups through the Store may see different states.
// Callers that need several reads to agree should keep one Snapshot and ask it directly. In the
// one-line look-ups below, the temporary snapshot lives until the result has been built and then
// returns its connection.
Snapshot Store::read() {
    return Snapshot(*this);
}

void Store::checkpoint() {
    writer_->checkpoint();
}

WriteStats Store::writeStats() const {
    return writer_->stats();
}

// ---- games ----------------------------------------------------------------------------

std::optional<Game> Store::findGame(std::string_view guid) {
    return read().findGame(guid);
}

// Adds the game or replaces the certificate of the one already there, and returns its id either
// way. An existing game keeps its id, so the accounts and classes that refer to it stay attached.
std::int64_t Store::upsertGame(std::string_view guid,
                               const std::vector<std::uint8_t>& certificate) {
    const std::string key = lower(guid);
    return write([&](Database& db) {
        db.prepare(
              "INSERT INTO games(guid, certificate) VALUES(?, ?) "
              "ON CONFLICT(guid) DO UPDATE SET certificate = excluded.certificate")
            .bind(1, key)
            .bindBlob(2, certificate)
            .run();
        // lastInsertId would be wrong when the conflict branch updated an existing row, as that
        // inserts nothing. The row is sure to exist at this point, so the result of step() needs
        // no test.
        auto st = db.prepare("SELECT id FROM games WHERE guid = ?");
        st.bind(1, key);
        st.step();
        return st.integer(0);
    });
}

// ---- accounts -------------------------------------------------------------------------

std::optional<Account> Store::findAccount(std::int64_t gameId, std::string_view userId) {
    return read().findAccount(gameId, userId);
}

std::optional<Account> Store::findAccountById(std::int64_t accountId) {
    return read().findAccountById(accountId);
}

std::optional<Account> Store::findAccountByPoid(std::int64_t gameId, std::uint32_t poid) {
    return read().findAccountByPoid(gameId, poid);
}

namespace {
// exceptAccount leaves out the account being changed, so it does not collide with itself; a new
// account passes 0, which matches no generated id. The comparison is case-sensitive: "Ann" and
// "ann" are different ids.
bool userIdTaken(Database& db, std::int64_t gameId, const std::string& userId,
                 std::int64_t exceptAccount) {
    auto st = db.prepare("SELECT 1 FROM accounts WHERE game_id = ? AND userid = ? AND id <> ?");
    st.bind(1, gameId).bind(2, userId).bind(3, exceptAccount);
    return st.step();
}
// The e-mail index is not unique, so this check is what keeps addresses distinct within a game,
// and it must run in the same change as the write. An empty address means none was given, and many
// accounts may share it.
bool emailTaken(Database& db, std::int64_t gameId, const std::string& email,
                std::int64_t exceptAccount) {
    if (email.empty())
        return false;
    auto st = db.prepare("SELECT 1 FROM accounts WHERE game_id = ? AND email = ? AND id <> ?");
    st.bind(1, gameId).bind(2, email).bind(3, exceptAccount);
    return st.step();
}
}  // namespace

// Refusals are returned as values before anything is written. When both the user id and the e-mail
// are in use, the user id is the one reported. The active column is not named in the insert and
// takes its default of 1.
AccountChange Store::createAccount(const NewAccount& account) {
    const std::string created = nowText();
    return write([&](Database& db) {
        if (userIdTaken(db, account.gameId, account.userId, 0))
            return AccountChange::userIdTaken;
        if (emailTaken(db, account.gameId, account.email, 0))
            return AccountChange::emailTaken;
        // Reserved only after both checks, so a refused request adds no channel row.
        std::uint32_t poid = newChannel(db, "player");
        db.prepare(
              "INSERT INTO accounts(game_id, userid, verifier, email, nickname, quick, poid, "
              "created) VALUES(?, ?, ?, ?, ?, ?, ?, ?)")
            .bind(1, account.gameId)
            .bind(2, account.userId)
            .bind(3, account.verifier)
            .bind(4, account.email)
            .bind(5, account.nickname)
            .bind(6, std::int64_t{account.quick ? 1 : 0})
            .bind(7, std::int64_t{poid})
            .bind(8, created)
            .run();
        return AccountChange::done;
    });
}

// Turns a quick account into a full one in place. The row keeps its id and poid, so its sessions,
// items and scene memberships remain. An account that is already full gives notQuick, so a second
// upgrade changes nothing.
AccountChange Store::upgradeAccount(std::int64_t accountId, const std::string& userId,
                                    const std::string& verifier, const std::string& email) {
    return write([&](Database& db) {
        auto st = db.prepare("SELECT game_id, quick, nickname, userid FROM accounts WHERE id = ?");
        st.bind(1, accountId);
        if (!st.step())
            return AccountChange::missing;
        // Taken from the account's own row, so the uniqueness checks below look in the right game
        // without the caller naming it.
        std::int64_t gameId = st.integer(0);
        if (st.integer(1) == 0)
            return AccountChange::notQuick;
        // A nickname that was the generated id follows the account to its new id.
        std::string nickname = st.text(2) == st.text(3) ? userId : st.text(2);
        // Passing accountId lets the account keep its present user id while the other fields
        // change.
        if (userIdTaken(db, gameId, userId, accountId))
            return AccountChange::userIdTaken;
        if (emailTaken(db, gameId, email, accountId))
            return AccountChange::emailTaken;
        db.prepare(
              "UPDATE accounts SET userid = ?, verifier = ?, email = ?, nickname = ?, quick = 0 "
              "WHERE id = ?")
            .bind(1, userId)
            .bind(2, verifier)
            .bind(3, email)
            .bind(4, nickname)
            .bind(5, accountId)
            .run();
        return AccountChange::done;
    });
}

// ---- sessions -------------------------------------------------------------------------

Session Store::openSession(std::int64_t gameId, std::int64_t accountId, std::uint32_t srv) {
    Session s;
    // Drawn before the change is handed over: if the writer runs it again, the row still matches
    // the session returned to the caller.
    s.ssn = codec::randomHex(16);
    s.accessToken = codec::randomHex(16);
    s.gameId = gameId;
    s.accountId = accountId;
    s.srv = srv;
    const std::string created = nowText();
    s.poid = write([&](Database& db) {
        // Confirms that the account belongs to this game as well as that it exists, and fetches
        // the poid the session reports. A mismatch is treated as a caller's error and throws
        // instead of giving a result code.
        auto poid = db.prepare("SELECT poid FROM accounts WHERE id = ? AND game_id = ?");
        poid.bind(1, accountId).bind(2, gameId);
        if (!poid.step())
            throw std::runtime_error("session for an unknown account");
        auto channel = static_cast<std::uint32_t>(poid.integer(0));
        db.prepare(
              "INSERT INTO sessions(ssn, game_id, account_id, srv, token, created) "
              "VALUES(?, ?, ?, ?, ?, ?)")
            .bind(1, s.ssn)
            .bind(2, gameId)
            .bind(3, accountId)
            .bind(4, std::int64_t{srv})
            .bind(5, s.accessToken)
            .bind(6, created)
            .run();
        // Runs after the insert so that the new session counts among those kept. New rows get the
        // highest rowid, so sorting by it puts the newest first. With rowids 1 to 8 present and 9
        // just added, 2 to 9 stay and 1 goes. ?1 is used twice but bound once.
        db.prepare(
              "DELETE FROM sessions WHERE account_id = ?1 AND rowid NOT IN "
              "(SELECT rowid FROM sessions WHERE account_id = ?1 ORDER BY rowid DESC LIMIT ?2)")
            .bind(1, accountId)
            .bind(2, std::int64_t{kSessionsPerAccount})
            .run();
        // Becomes s.poid, the one field that is not known before the change runs.
        return channel;
    });
    return s;
}

std::optional<Session> Store::findSession(std::string_view ssn) {
    return read().findSession(ssn);
}

// ---- item classes ---------------------------------------------------------------------

std::optional<ItemClass> Store::findItemClass(std::int64_t gameId, std::string_view iguid) {
    return read().findItemClass(gameId, iguid);
}

std::vector<ItemClass> Store::itemClasses(std::int64_t gameId) {
    return read().itemClasses(gameId);
}

// Adds or updates a class, found by game and lower-cased iguid; c.id is ignored. The update works
// in place and does not delete and reinsert, because deleting the class row would cascade to every
// instance players own.
void Store::upsertItemClass(const ItemClass& c) {
    const std::string iguid = lower(c.iguid);
    write([&](Database& db) {
        db.prepare(
              "INSERT INTO item_classes(game_id, iguid, name, description, type, price, image) "
              "VALUES(?, ?, ?, ?, ?, ?, ?) ON CONFLICT(game_id, iguid) DO UPDATE SET "
              "name = excluded.name, description = excluded.description, type = excluded.type, "
              "price = excluded.price, image = excluded.image")
            .bind(1, c.gameId)
            .bind(2, iguid)
            .bind(3, c.name)
            .bind(4, c.description)
            .bind(5, c.type)
            .bind(6, c.price)
            .bind(7, c.image)
            .run();
        // Queried because lastInsertId says nothing about a row that was updated.
        auto id = db.prepare("SELECT id FROM item_classes WHERE game_id = ? AND iguid = ?");
        id.bind(1, c.gameId).bind(2, iguid);
        id.step();
        std::int64_t classId = id.integer(0);
        // Both lists are replaced in the same change as the class row. Instances that already
        // exist keep their attributes; new defaults reach only instances created later.
        replaceNamedValues(db, "class_attributes", classId, c.attributes);
        replaceNamedValues(db, "class_defaults", classId, c.defaults);
    });
}

// ---- item instances -------------------------------------------------------------------

std::vector<ItemInstance> Store::instances(std::int64_t accountId, std::int64_t classId) {
    return read().instances(accountId, classId);
}

// Gives the account's instance of this class, and true when this call created it. The schema
// allows one per account and class, so repeated calls return the same id with false and leave its
// attributes alone.
std::pair<std::int64_t, bool> Store::ensureInstance(std::int64_t accountId,
                                                    const ItemClass& itemClass) {
    const std::string now = nowText();
    return write([&](Database& db) -> std::pair<std::int64_t, bool> {
        auto existing =
            db.prepare("SELECT id FROM instances WHERE account_id = ? AND class_id = ?");
        existing.bind(1, accountId).bind(2, itemClass.id);
        if (existing.step())
            return {existing.integer(0), false};
        db.prepare(
              "INSERT INTO instances(account_id, class_id, name, expire, created) "
              "VALUES(?, ?, ?, '', ?)")
            .bind(1, accountId)
            .bind(2, itemClass.id)
            .bind(3, itemClass.name)
            .bind(4, now)
            .run();
        // Must be read before the next insert, which adds attribute rows and would move the value.
        std::int64_t itemId = db.lastInsertId();
        // Copies the defaults as the table holds them now, not those in itemClass, which may have
        // been read earlier. Inserting by ordinal gives rising rowids, and that is the order in
        // which the snapshot lists attributes. A class without defaults simply copies no rows.
        db.prepare(
              "INSERT INTO instance_attributes(instance_id, name, value, stamp) "
              "SELECT ?, name, value, ? FROM class_defaults WHERE class_id = ? ORDER BY ordinal")
            .bind(1, itemId)
            .bind(2, now)
            .bind(3, itemClass.id)
            .run();
        return {itemId, true};
    });
}

// Changes the named attributes, adds those that are new and leaves the others alone. Returns
// false, with nothing written, unless the item exists with exactly this account and class. An
// empty list on an owned item returns true.
bool Store::setAttributes(std::int64_t accountId, std::int64_t classId, std::int64_t itemId,
                          const NamedValues& attributes) {
    const std::string now = nowText();
    return write([&](Database& db) {
        auto owned =
            db.prepare("SELECT 1 FROM instances WHERE id = ? AND account_id = ? AND class_id = ?");
        owned.bind(1, itemId).bind(2, accountId).bind(3, classId);
        if (!owned.step())
            return false;
        auto upsert = db.prepare(
            "INSERT INTO instance_attributes(instance_id, name, value, stamp) VALUES(?, ?, ?, ?) "
            "ON CONFLICT(instance_id, name) DO UPDATE SET value = excluded.value, "
            "stamp = excluded.stamp");
        // Values are applied in order, so with a repeated name the last one wins: a=1, a=2 leaves
        // a=2. All of them get the same stamp.
        for (const auto& [name, value] : attributes) {
            upsert.bind(1, itemId).bind(2, name).bind(3, value).bind(4, now);
            upsert.run();
            upsert.reset();
        }
        return true;
    });
}

bool Store::deleteInstance(std::int64_t accountId, std::int64_t classId, std::int64_t itemId) {
    return write([&](Database& db) {
        db.prepare("DELETE FROM instances WHERE id = ? AND account_id = ? AND class_id = ?")
            .bind(1, itemId)
            .bind(2, accountId)
            .bind(3, classId)
            .run();
        // Counts only the instance row; rows removed by the cascade are not included.
        return db.changes() > 0;
    });
}

// ---- scenes ---------------------------------------------------------------------------

std::uint32_t Store::ensureScene(std::int64_t gameId, std::string_view sguid) {
    // Lowered for storing as well as for searching, so spellings that differ only in case name the
    // same scene.
    const std::string key = lower(sguid);
    return write([&](Database& db) {
        // An existing scene is returned as it is, whatever its lock or creator. A new one starts
        // unlocked and without a creator, and nobody becomes a member here.
        auto st = db.prepare("SELECT channel FROM scenes WHERE game_id = ? AND sguid = ?");
        st.bind(1, gameId).bind(2, key);
        if (st.step())
            return static_cast<std::uint32_t>(st.integer(0));
        std::uint32_t channel = newChannel(db, "scene");
        db.prepare(
              "INSERT INTO scenes(channel, game_id, sguid, locked, creator) "
              "VALUES(?, ?, ?, 0, NULL)")
            .bind(1, std::int64_t{channel})
            .bind(2, gameId)
            .bind(3, key)
            .run();
        return channel;
    });
}

// Finds or creates the scene, decides whether the account may enter and records it as a member. A
// refusal returns channel 0 and writes nothing. createLocked matters only when this call creates
// the scene; it does not lock or unlock an existing one.
SceneResult Store::enterScene(std::int64_t gameId, std::string_view sguid, std::int64_t accountId,
                              bool createLocked, std::uint32_t requestedChannel) {
    const std::string key = lower(sguid);
    return write([&](Database& db) -> SceneResult {
        auto st = db.prepare(
            "SELECT channel, locked, creator FROM scenes WHERE game_id = ? AND sguid = ?");
        st.bind(1, gameId).bind(2, key);
        std::uint32_t channel = 0;
        if (st.step()) {
            channel = static_cast<std::uint32_t>(st.integer(0));
            bool locked = st.integer(1) != 0;
            // A scene made by ensureScene has a NULL creator, which integer() would read as 0, so
            // NULL is tested first.
            bool creator = !st.isNull(2) && st.integer(2) == accountId;
            // 0 means the caller names no channel. If the scene is on 100005, then 0 and 100005
            // pass and 100006 is refused. This comes before the lock test, so a wrong channel is
            // reported as such for a locked scene too.
            if (requestedChannel != 0 && requestedChannel != channel) {
                return {SceneEntry::wrongChannel, 0};
            }
            // Those who became members earlier, for instance while a scene was open, may return to
            // it when it is locked; the creator needs no membership row.
            if (locked && !creator) {
                auto member =
                    db.prepare("SELECT 1 FROM scene_members WHERE channel = ? AND account_id = ?");
                member.bind(1, std::int64_t{channel}).bind(2, accountId);
                if (!member.step())
                    return {SceneEntry::locked, 0};
            }
        } else {
            // Channel ids are assigned here and not chosen by callers, so asking for a particular
            // one in a scene that does not exist fails without creating it.
            if (requestedChannel != 0)
                return {SceneEntry::wrongChannel, 0};
            channel = newChannel(db, "scene");
            db.prepare(
                  "INSERT INTO scenes(channel, game_id, sguid, locked, creator) "
                  "VALUES(?, ?, ?, ?, ?)")
                .bind(1, std::int64_t{channel})
                .bind(2, gameId)
                .bind(3, key)
                .bind(4, std::int64_t{createLocked ? 1 : 0})
                .bind(5, accountId)
                .run();
        }
        // Reached only once entry is granted, by the creator as well, so isSceneMember then
        // answers true for the account. IGNORE makes entering again a no-op on the existing row.
        db.prepare("INSERT OR IGNORE INTO scene_members(channel, account_id) VALUES(?, ?)")
            .bind(1, std::int64_t{channel})
            .bind(2, accountId)
            .run();
        return {SceneEntry::entered, channel};
    });
}

bool Store::isSceneMember(std::int64_t gameId, std::uint32_t channel, std::int64_t accountId) {
    return read().isSceneMember(gameId, channel, accountId);
}

}  // namespace cloudd::store
