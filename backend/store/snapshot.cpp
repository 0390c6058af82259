/*
 * Answers look-ups on a connection borrowed from the reader pool, inside one read transaction that
 * the constructor opens and the destructor ends. The query methods bind their arguments, step the
 * statement and copy its columns into plain records, so a result stays usable after the snapshot
 * is gone. A one-row look-up gives nullopt when nothing matches; a list comes back empty.
 */
#include "backend/store/snapshot.h"

#include <fmt/format.h>

#include "backend/store/detail/reader_pool.h"
#include "backend/store/detail/text.h"
#include "backend/store/sqlite.h"
#include "backend/store/store.h"

namespace cloudd::store {
namespace {

// Columns are read by position, so the order here must match kAccountColumns; a column added to
// only one of them shifts values into the wrong fields.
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

// Reads one row at most. The callers' conditions are unique in the schema (id, game_id with
// userid, poid), so no second row can exist.
std::optional<Account> oneAccount(Statement& st) {
    if (!st.step())
        return std::nullopt;
    return readAccount(st);
}

// Runs while the caller's class query still stands on its row. That works because the SQL text
// differs and so has its own cached statement.
NamedValues readNamedValues(Database& db, std::string_view sql, std::int64_t classId) {
    auto st = db.prepare(sql);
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
    c.attributes = readNamedValues(
        db, "SELECT name, value FROM class_attributes WHERE class_id = ? ORDER BY ordinal", c.id);
    c.defaults = readNamedValues(
        db, "SELECT name, value FROM class_defaults WHERE class_id = ? ORDER BY ordinal", c.id);
    return c;
}

// Must stay in the order readClass reads; the attribute and default lists come from their own
// tables.
constexpr std::string_view kClassColumns =
    "id, game_id, iguid, name, description, type, price, image";

}  // namespace

Snapshot::Snapshot(Store& store) : store_(store), db_(store.readers_->acquire()) {
    // Deferred: the read transaction begins with the first query.
    db_->prepare("BEGIN").run();
}

// The query methods' statements are locals and already reset here, so no half-read query stands in
// the way of COMMIT.
Snapshot::~Snapshot() {
    try {
        db_->prepare("COMMIT").run();
    } catch (const SqliteError&) {
        // A read transaction has nothing to keep; the connection is dropped below.
        db_.reset();
    }
    store_.readers_->release(std::move(db_));
}

std::optional<Game> Snapshot::findGame(std::string_view guid) {
    auto st = db_->prepare("SELECT id, guid, certificate FROM games WHERE guid = ?");
    // Store::upsertGame saves GUIDs in lower case and the comparison is case-sensitive, so the
    // argument is lowered too: "AB1" finds "ab1".
    st.bind(1, detail::lower(guid));
    if (!st.step())
        return std::nullopt;
    return Game{st.integer(0), st.text(1), st.blob(2)};
}

std::optional<Account> Snapshot::findAccount(std::int64_t gameId, std::string_view userId) {
    static const std::string sql =
        fmt::format("SELECT {} FROM accounts WHERE game_id = ? AND userid = ?", kAccountColumns);
    auto st = db_->prepare(sql);
    st.bind(1, gameId).bind(2, userId);
    return oneAccount(st);
}

std::optional<Account> Snapshot::findAccountById(std::int64_t accountId) {
    static const std::string sql =
        fmt::format("SELECT {} FROM accounts WHERE id = ?", kAccountColumns);
    auto st = db_->prepare(sql);
    st.bind(1, accountId);
    return oneAccount(st);
}

std::optional<Account> Snapshot::findAccountByPoid(std::int64_t gameId, std::uint32_t poid) {
    static const std::string sql =
        fmt::format("SELECT {} FROM accounts WHERE game_id = ? AND poid = ?", kAccountColumns);
    auto st = db_->prepare(sql);
    st.bind(1, gameId).bind(2, std::int64_t{poid});
    return oneAccount(st);
}

std::optional<Session> Snapshot::findSession(std::string_view ssn) {
    // The join supplies poid, which sessions do not hold, and hides the session of a deactivated
    // account even though its row is still there.
    auto st = db_->prepare(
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

std::optional<ItemClass> Snapshot::findItemClass(std::int64_t gameId, std::string_view iguid) {
    static const std::string sql =
        fmt::format("SELECT {} FROM item_classes WHERE game_id = ? AND iguid = ?", kClassColumns);
    auto st = db_->prepare(sql);
    st.bind(1, gameId).bind(2, detail::lower(iguid));
    if (!st.step())
        return std::nullopt;
    return readClass(*db_, st);
}

std::vector<ItemClass> Snapshot::itemClasses(std::int64_t gameId) {
    static const std::string sql =
        fmt::format("SELECT {} FROM item_classes WHERE game_id = ? ORDER BY id", kClassColumns);
    auto st = db_->prepare(sql);
    st.bind(1, gameId);
    std::vector<ItemClass> out;
    while (st.step())
        out.push_back(readClass(*db_, st));
    return out;
}

std::vector<ItemInstance> Snapshot::instances(std::int64_t accountId, std::int64_t classId) {
    // classId is bound twice. With 0 the first test holds for every row and the filter drops out;
    // with 7 only the second can hold, leaving class 7.
    auto st = db_->prepare(
        "SELECT i.id, c.iguid, i.name, i.expire FROM instances i "
        "JOIN item_classes c ON c.id = i.class_id "
        "WHERE i.account_id = ? AND (? = 0 OR i.class_id = ?) ORDER BY i.id");
    st.bind(1, accountId).bind(2, classId).bind(3, classId);
    std::vector<ItemInstance> out;
    while (st.step()) {
        out.push_back(ItemInstance{st.integer(0), st.text(1), st.text(2), st.text(3), {}});
    }
    // Prepared once and rebound for each instance. Updating an attribute keeps its rowid, so a
    // changed value stays at its old place in the list.
    auto attributes = db_->prepare(
        "SELECT name, value, stamp FROM instance_attributes WHERE instance_id = ? ORDER BY rowid");
    for (auto& instance : out) {
        attributes.bind(1, instance.itemId);
        while (attributes.step()) {
            instance.attributes.push_back(
                Attribute{attributes.text(0), attributes.text(1), attributes.text(2)});
        }
        // SQLite refuses to bind a statement that has been stepped and not reset, so the next
        // instance needs this.
        attributes.reset();
    }
    return out;
}

bool Snapshot::isSceneMember(std::int64_t gameId, std::uint32_t channel, std::int64_t accountId) {
    // The join to scenes makes a channel that belongs to another game answer false, even for a
    // member of it.
    auto st = db_->prepare(
        "SELECT 1 FROM scene_members m JOIN scenes s ON s.channel = m.channel "
        "WHERE m.channel = ? AND m.account_id = ? AND s.game_id = ?");
    st.bind(1, std::int64_t{channel}).bind(2, accountId).bind(3, gameId);
    return st.step();
}

}  // namespace cloudd::store
