#include "backend/store/store.h"

#include <fmt/chrono.h>
#include <fmt/format.h>

#include <chrono>
#include <ctime>

#include "backend/codec/codec.h"
#include "backend/store/sqlite.h"

// How this file is organised: the schema, the connection pool, then one section per
// kind of record in the order of the header.

namespace cloudd::store {
namespace {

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

std::string lower(std::string_view text) {
    std::string out(text);
    for (char& c : out) {
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    }
    return out;
}

std::uint32_t newChannel(Database& db, std::string_view kind) {
    db.prepare("INSERT INTO channels(kind) VALUES(?)").bind(1, kind).run();
    return static_cast<std::uint32_t>(db.lastInsertId());
}

Account readAccount(const Statement& row) {
    Account a;
    a.id = row.integer(0);
    a.gameId = row.integer(1);
    a.userId = row.text(2);
    a.verifier = row.text(3);
    a.email = row.text(4);
    a.nickname = row.text(5);
    a.quick = row.integer(6) != 0;
    a.active = row.integer(7) != 0;
    a.poid = static_cast<std::uint32_t>(row.integer(8));
    return a;
}

constexpr std::string_view kAccountColumns =
    "id, game_id, userid, verifier, email, nickname, quick, active, poid";

NamedValues readNamedValues(Database& db, std::string_view table, std::int64_t classId) {
    auto st = db.prepare(
        fmt::format("SELECT name, value FROM {} WHERE class_id = ? ORDER BY ordinal", table));
    st.bind(1, classId);
    NamedValues out;
    while (st.step())
        out.emplace_back(st.text(0), st.text(1));
    return out;
}

ItemClass readClass(Database& db, const Statement& row) {
    ItemClass c;
    c.id = row.integer(0);
    c.gameId = row.integer(1);
    c.iguid = row.text(2);
    c.name = row.text(3);
    c.description = row.text(4);
    c.type = row.text(5);
    c.price = row.text(6);
    c.image = row.text(7);
    c.attributes = readNamedValues(db, "class_attributes", c.id);
    c.defaults = readNamedValues(db, "class_defaults", c.id);
    return c;
}

constexpr std::string_view kClassColumns =
    "id, game_id, iguid, name, description, type, price, image";

void replaceNamedValues(Database& db, std::string_view table, std::int64_t classId,
                        const NamedValues& values) {
    db.prepare(fmt::format("DELETE FROM {} WHERE class_id = ?", table)).bind(1, classId).run();
    auto insert =
        db.prepare(fmt::format("INSERT INTO {}(class_id, ordinal, name, value) VALUES(?, ?, ?, ?) "
                               "ON CONFLICT(class_id, name) DO NOTHING",
                               table));
    std::int64_t ordinal = 0;
    for (const auto& [name, value] : values) {
        insert.bind(1, classId).bind(2, ordinal++).bind(3, name).bind(4, value);
        insert.run();
        insert.reset();
    }
}

}  // namespace

std::string nowText() {
    return fmt::format("{:%Y-%m-%d %H:%M:%S}",
                       std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now()));
}

// ---- connection pool ------------------------------------------------------------------

// A borrowed connection, handed back when the lease ends.
class Store::Lease {
  public:
    explicit Lease(Store& store) : store_(store), db_(store.acquire()) {}
    ~Lease() { store_.release(std::move(db_)); }
    Lease(const Lease&) = delete;
    Lease& operator=(const Lease&) = delete;
    Database& operator*() { return *db_; }
    Database* operator->() { return db_.get(); }

  private:
    Store& store_;
    std::unique_ptr<Database> db_;
};

Store::Store(std::filesystem::path file) : file_(std::move(file)) {
    auto db = std::make_unique<Database>(file_);
    // The database holds login verifiers and session tokens: readable by its owner
    // alone (SQLite gives its -wal and -shm files the same mode).
    std::filesystem::permissions(
        file_, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    db->execute(kSchema);
    release(std::move(db));
}

Store::~Store() = default;

std::unique_ptr<Database> Store::acquire() {
    {
        std::lock_guard lock(poolMutex_);
        if (!idle_.empty()) {
            auto db = std::move(idle_.back());
            idle_.pop_back();
            return db;
        }
    }
    return std::make_unique<Database>(file_);
}

void Store::release(std::unique_ptr<Database> db) {
    if (!db)
        return;
    std::lock_guard lock(poolMutex_);
    idle_.push_back(std::move(db));
}

void Store::checkpoint() {
    Lease db(*this);
    db->checkpoint();
}

// ---- games ----------------------------------------------------------------------------

std::optional<Game> Store::findGame(std::string_view guid) {
    Lease db(*this);
    auto st = db->prepare("SELECT id, guid, certificate FROM games WHERE guid = ?");
    st.bind(1, lower(guid));
    if (!st.step())
        return std::nullopt;
    return Game{st.integer(0), st.text(1), st.blob(2)};
}

std::int64_t Store::upsertGame(std::string_view guid,
                               const std::vector<std::uint8_t>& certificate) {
    Lease db(*this);
    Transaction tx(*db);
    db->prepare(
          "INSERT INTO games(guid, certificate) VALUES(?, ?) "
          "ON CONFLICT(guid) DO UPDATE SET certificate = excluded.certificate")
        .bind(1, lower(guid))
        .bindBlob(2, certificate)
        .run();
    auto st = db->prepare("SELECT id FROM games WHERE guid = ?");
    st.bind(1, lower(guid));
    st.step();
    std::int64_t id = st.integer(0);
    tx.commit();
    return id;
}

// ---- accounts -------------------------------------------------------------------------

std::optional<Account> Store::findAccount(std::int64_t gameId, std::string_view userId) {
    Lease db(*this);
    auto st = db->prepare(
        fmt::format("SELECT {} FROM accounts WHERE game_id = ? AND userid = ?", kAccountColumns));
    st.bind(1, gameId).bind(2, userId);
    if (!st.step())
        return std::nullopt;
    return readAccount(st);
}

std::optional<Account> Store::findAccountById(std::int64_t accountId) {
    Lease db(*this);
    auto st = db->prepare(fmt::format("SELECT {} FROM accounts WHERE id = ?", kAccountColumns));
    st.bind(1, accountId);
    if (!st.step())
        return std::nullopt;
    return readAccount(st);
}

std::optional<Account> Store::findAccountByPoid(std::int64_t gameId, std::uint32_t poid) {
    Lease db(*this);
    auto st = db->prepare(
        fmt::format("SELECT {} FROM accounts WHERE game_id = ? AND poid = ?", kAccountColumns));
    st.bind(1, gameId).bind(2, std::int64_t{poid});
    if (!st.step())
        return std::nullopt;
    return readAccount(st);
}

namespace {
bool userIdTaken(Database& db, std::int64_t gameId, const std::string& userId,
                 std::int64_t exceptAccount) {
    auto st = db.prepare("SELECT 1 FROM accounts WHERE game_id = ? AND userid = ? AND id <> ?");
    st.bind(1, gameId).bind(2, userId).bind(3, exceptAccount);
    return st.step();
}
bool emailTaken(Database& db, std::int64_t gameId, const std::string& email,
                std::int64_t exceptAccount) {
    if (email.empty())
        return false;
    auto st = db.prepare("SELECT 1 FROM accounts WHERE game_id = ? AND email = ? AND id <> ?");
    st.bind(1, gameId).bind(2, email).bind(3, exceptAccount);
    return st.step();
}
}  // namespace

AccountChange Store::createAccount(const NewAccount& account) {
    Lease db(*this);
    Transaction tx(*db);
    if (userIdTaken(*db, account.gameId, account.userId, 0))
        return AccountChange::userIdTaken;
    if (emailTaken(*db, account.gameId, account.email, 0))
        return AccountChange::emailTaken;
    std::uint32_t poid = newChannel(*db, "player");
    db->prepare(
          "INSERT INTO accounts(game_id, userid, verifier, email, nickname, quick, poid, created) "
          "VALUES(?, ?, ?, ?, ?, ?, ?, ?)")
        .bind(1, account.gameId)
        .bind(2, account.userId)
        .bind(3, account.verifier)
        .bind(4, account.email)
        .bind(5, account.nickname)
        .bind(6, std::int64_t{account.quick ? 1 : 0})
        .bind(7, std::int64_t{poid})
        .bind(8, nowText())
        .run();
    tx.commit();
    return AccountChange::done;
}

AccountChange Store::upgradeAccount(std::int64_t accountId, const std::string& userId,
                                    const std::string& verifier, const std::string& email) {
    Lease db(*this);
    Transaction tx(*db);
    auto st = db->prepare("SELECT game_id, quick, nickname, userid FROM accounts WHERE id = ?");
    st.bind(1, accountId);
    if (!st.step())
        return AccountChange::missing;
    std::int64_t gameId = st.integer(0);
    if (st.integer(1) == 0)
        return AccountChange::notQuick;
    // A nickname that was the generated id follows the account to its new id.
    std::string nickname = st.text(2) == st.text(3) ? userId : st.text(2);
    if (userIdTaken(*db, gameId, userId, accountId))
        return AccountChange::userIdTaken;
    if (emailTaken(*db, gameId, email, accountId))
        return AccountChange::emailTaken;
    db->prepare(
          "UPDATE accounts SET userid = ?, verifier = ?, email = ?, nickname = ?, quick = 0 "
          "WHERE id = ?")
        .bind(1, userId)
        .bind(2, verifier)
        .bind(3, email)
        .bind(4, nickname)
        .bind(5, accountId)
        .run();
    tx.commit();
    return AccountChange::done;
}

// ---- sessions -------------------------------------------------------------------------

Session Store::openSession(std::int64_t gameId, std::int64_t accountId, std::uint32_t srv) {
    Session s;
    s.ssn = codec::randomHex(16);
    s.accessToken = codec::randomHex(16);
    s.gameId = gameId;
    s.accountId = accountId;
    s.srv = srv;
    Lease db(*this);
    Transaction tx(*db);
    auto poid = db->prepare("SELECT poid FROM accounts WHERE id = ? AND game_id = ?");
    poid.bind(1, accountId).bind(2, gameId);
    if (!poid.step())
        throw std::runtime_error("session for an unknown account");
    s.poid = static_cast<std::uint32_t>(poid.integer(0));
    db->prepare(
          "INSERT INTO sessions(ssn, game_id, account_id, srv, token, created) "
          "VALUES(?, ?, ?, ?, ?, ?)")
        .bind(1, s.ssn)
        .bind(2, gameId)
        .bind(3, accountId)
        .bind(4, std::int64_t{srv})
        .bind(5, s.accessToken)
        .bind(6, nowText())
        .run();
    db->prepare(
          "DELETE FROM sessions WHERE account_id = ?1 AND rowid NOT IN "
          "(SELECT rowid FROM sessions WHERE account_id = ?1 ORDER BY rowid DESC LIMIT ?2)")
        .bind(1, accountId)
        .bind(2, std::int64_t{kSessionsPerAccount})
        .run();
    tx.commit();
    return s;
}

std::optional<Session> Store::findSession(std::string_view ssn) {
    Lease db(*this);
    auto st = db->prepare(
        "SELECT s.ssn, s.game_id, s.account_id, a.poid, s.srv, s.token FROM sessions s "
        "JOIN accounts a ON a.id = s.account_id WHERE s.ssn = ? AND a.active = 1");
    st.bind(1, ssn);
    if (!st.step())
        return std::nullopt;
    Session s;
    s.ssn = st.text(0);
    s.gameId = st.integer(1);
    s.accountId = st.integer(2);
    s.poid = static_cast<std::uint32_t>(st.integer(3));
    s.srv = static_cast<std::uint32_t>(st.integer(4));
    s.accessToken = st.text(5);
    return s;
}

// ---- item classes ---------------------------------------------------------------------

std::optional<ItemClass> Store::findItemClass(std::int64_t gameId, std::string_view iguid) {
    Lease db(*this);
    auto st = db->prepare(
        fmt::format("SELECT {} FROM item_classes WHERE game_id = ? AND iguid = ?", kClassColumns));
    st.bind(1, gameId).bind(2, lower(iguid));
    if (!st.step())
        return std::nullopt;
    return readClass(*db, st);
}

std::vector<ItemClass> Store::itemClasses(std::int64_t gameId) {
    Lease db(*this);
    auto st = db->prepare(
        fmt::format("SELECT {} FROM item_classes WHERE game_id = ? ORDER BY id", kClassColumns));
    st.bind(1, gameId);
    std::vector<ItemClass> out;
    while (st.step())
        out.push_back(readClass(*db, st));
    return out;
}

void Store::upsertItemClass(const ItemClass& c) {
    Lease db(*this);
    Transaction tx(*db);
    db->prepare(
          "INSERT INTO item_classes(game_id, iguid, name, description, type, price, image) "
          "VALUES(?, ?, ?, ?, ?, ?, ?) ON CONFLICT(game_id, iguid) DO UPDATE SET "
          "name = excluded.name, description = excluded.description, type = excluded.type, "
          "price = excluded.price, image = excluded.image")
        .bind(1, c.gameId)
        .bind(2, lower(c.iguid))
        .bind(3, c.name)
        .bind(4, c.description)
        .bind(5, c.type)
        .bind(6, c.price)
        .bind(7, c.image)
        .run();
    auto id = db->prepare("SELECT id FROM item_classes WHERE game_id = ? AND iguid = ?");
    id.bind(1, c.gameId).bind(2, lower(c.iguid));
    id.step();
    std::int64_t classId = id.integer(0);
    replaceNamedValues(*db, "class_attributes", classId, c.attributes);
    replaceNamedValues(*db, "class_defaults", classId, c.defaults);
    tx.commit();
}

// ---- item instances -------------------------------------------------------------------

std::vector<ItemInstance> Store::instances(std::int64_t accountId, std::int64_t classId) {
    Lease db(*this);
    auto st = db->prepare(
        "SELECT i.id, c.iguid, i.name, i.expire FROM instances i "
        "JOIN item_classes c ON c.id = i.class_id "
        "WHERE i.account_id = ? AND (? = 0 OR i.class_id = ?) ORDER BY i.id");
    st.bind(1, accountId).bind(2, classId).bind(3, classId);
    std::vector<ItemInstance> out;
    while (st.step()) {
        out.push_back(ItemInstance{st.integer(0), st.text(1), st.text(2), st.text(3), {}});
    }
    auto attributes = db->prepare(
        "SELECT name, value, stamp FROM instance_attributes WHERE instance_id = ? ORDER BY rowid");
    for (auto& instance : out) {
        attributes.bind(1, instance.itemId);
        while (attributes.step()) {
            instance.attributes.push_back(
                Attribute{attributes.text(0), attributes.text(1), attributes.text(2)});
        }
        attributes.reset();
    }
    return out;
}

std::pair<std::int64_t, bool> Store::ensureInstance(std::int64_t accountId,
                                                    const ItemClass& itemClass) {
    Lease db(*this);
    Transaction tx(*db);
    auto existing = db->prepare("SELECT id FROM instances WHERE account_id = ? AND class_id = ?");
    existing.bind(1, accountId).bind(2, itemClass.id);
    if (existing.step())
        return {existing.integer(0), false};
    std::string now = nowText();
    db->prepare(
          "INSERT INTO instances(account_id, class_id, name, expire, created) "
          "VALUES(?, ?, ?, '', ?)")
        .bind(1, accountId)
        .bind(2, itemClass.id)
        .bind(3, itemClass.name)
        .bind(4, now)
        .run();
    std::int64_t itemId = db->lastInsertId();
    auto insert = db->prepare(
        "INSERT INTO instance_attributes(instance_id, name, value, stamp) "
        "SELECT ?, name, value, ? FROM class_defaults WHERE class_id = ? ORDER BY ordinal");
    insert.bind(1, itemId).bind(2, now).bind(3, itemClass.id).run();
    tx.commit();
    return {itemId, true};
}

bool Store::setAttributes(std::int64_t accountId, std::int64_t classId, std::int64_t itemId,
                          const NamedValues& attributes) {
    Lease db(*this);
    Transaction tx(*db);
    auto owned =
        db->prepare("SELECT 1 FROM instances WHERE id = ? AND account_id = ? AND class_id = ?");
    owned.bind(1, itemId).bind(2, accountId).bind(3, classId);
    if (!owned.step())
        return false;
    std::string now = nowText();
    auto write = db->prepare(
        "INSERT INTO instance_attributes(instance_id, name, value, stamp) VALUES(?, ?, ?, ?) "
        "ON CONFLICT(instance_id, name) DO UPDATE SET value = excluded.value, "
        "stamp = excluded.stamp");
    for (const auto& [name, value] : attributes) {
        write.bind(1, itemId).bind(2, name).bind(3, value).bind(4, now);
        write.run();
        write.reset();
    }
    tx.commit();
    return true;
}

bool Store::deleteInstance(std::int64_t accountId, std::int64_t classId, std::int64_t itemId) {
    Lease db(*this);
    Transaction tx(*db);
    db->prepare("DELETE FROM instances WHERE id = ? AND account_id = ? AND class_id = ?")
        .bind(1, itemId)
        .bind(2, accountId)
        .bind(3, classId)
        .run();
    bool deleted = db->changes() > 0;
    tx.commit();
    return deleted;
}

// ---- scenes ---------------------------------------------------------------------------

std::uint32_t Store::ensureScene(std::int64_t gameId, std::string_view sguid) {
    Lease db(*this);
    Transaction tx(*db);
    auto st = db->prepare("SELECT channel FROM scenes WHERE game_id = ? AND sguid = ?");
    st.bind(1, gameId).bind(2, lower(sguid));
    if (st.step())
        return static_cast<std::uint32_t>(st.integer(0));
    std::uint32_t channel = newChannel(*db, "scene");
    db->prepare(
          "INSERT INTO scenes(channel, game_id, sguid, locked, creator) VALUES(?, ?, ?, 0, NULL)")
        .bind(1, std::int64_t{channel})
        .bind(2, gameId)
        .bind(3, lower(sguid))
        .run();
    tx.commit();
    return channel;
}

SceneResult Store::enterScene(std::int64_t gameId, std::string_view sguid, std::int64_t accountId,
                              bool createLocked, std::uint32_t requestedChannel) {
    Lease db(*this);
    Transaction tx(*db);
    auto st =
        db->prepare("SELECT channel, locked, creator FROM scenes WHERE game_id = ? AND sguid = ?");
    st.bind(1, gameId).bind(2, lower(sguid));
    std::uint32_t channel = 0;
    if (st.step()) {
        channel = static_cast<std::uint32_t>(st.integer(0));
        bool locked = st.integer(1) != 0;
        bool creator = !st.isNull(2) && st.integer(2) == accountId;
        if (requestedChannel != 0 && requestedChannel != channel) {
            return {SceneEntry::wrongChannel, 0};
        }
        if (locked && !creator) {
            auto member =
                db->prepare("SELECT 1 FROM scene_members WHERE channel = ? AND account_id = ?");
            member.bind(1, std::int64_t{channel}).bind(2, accountId);
            if (!member.step())
                return {SceneEntry::locked, 0};
        }
    } else {
        if (requestedChannel != 0)
            return {SceneEntry::wrongChannel, 0};
        channel = newChannel(*db, "scene");
        db->prepare(
              "INSERT INTO scenes(channel, game_id, sguid, locked, creator) VALUES(?, ?, ?, ?, ?)")
            .bind(1, std::int64_t{channel})
            .bind(2, gameId)
            .bind(3, lower(sguid))
            .bind(4, std::int64_t{createLocked ? 1 : 0})
            .bind(5, accountId)
            .run();
    }
    db->prepare("INSERT OR IGNORE INTO scene_members(channel, account_id) VALUES(?, ?)")
        .bind(1, std::int64_t{channel})
        .bind(2, accountId)
        .run();
    tx.commit();
    return {SceneEntry::entered, channel};
}

bool Store::isSceneMember(std::int64_t gameId, std::uint32_t channel, std::int64_t accountId) {
    Lease db(*this);
    auto st = db->prepare(
        "SELECT 1 FROM scene_members m JOIN scenes s ON s.channel = m.channel "
        "WHERE m.channel = ? AND m.account_id = ? AND s.game_id = ?");
    st.bind(1, std::int64_t{channel}).bind(2, accountId).bind(3, gameId);
    return st.step();
}

}  // namespace cloudd::store
