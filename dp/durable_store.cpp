/*
 * Keeps the registry in SQLite through three small wrappers: a connection that turns error codes
 * into StoreError, a statement that binds and steps, and a transaction that rolls back unless
 * committed. The constructor creates and opens the file, checks its format and adds missing
 * tables, which the other methods rely on. Loading hands valid rows to the registry's restore
 * calls; saving takes the changed keys and looks up their present values in the registry. They
 * share one connection opened without SQLite's own mutexes, so calls must not overlap.
 */
#include "dp/durable_store.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "platform/log/log.h"

namespace dp {
namespace {

// Compared with the file's user_version. A new file reads 0 and is raised to this number; a higher
// one is refused.
constexpr int kFormatVersion = 1;

// Runs at every open, hence IF NOT EXISTS. A table that is already there keeps its columns, so
// editing a definition here does not change existing files.
constexpr std::string_view kSchema = R"sql(
CREATE TABLE IF NOT EXISTS devices (poid INTEGER PRIMARY KEY, userid TEXT NOT NULL UNIQUE);
CREATE TABLE IF NOT EXISTS merchants (store TEXT PRIMARY KEY, poid INTEGER NOT NULL);
CREATE TABLE IF NOT EXISTS stock (store TEXT NOT NULL, prize TEXT NOT NULL,
                                  status TEXT NOT NULL, PRIMARY KEY (store, prize));
CREATE TABLE IF NOT EXISTS meta (key TEXT PRIMARY KEY, value INTEGER NOT NULL);
)sql";

}  // namespace

namespace detail {

// The open database and the failure messages that name its file.
struct StoreConnection {
    sqlite3* db = nullptr;
    std::string name;

    // Closing a null handle is harmless. A failed open usually still yields a handle, which has to
    // be closed as well.
    ~StoreConnection() { sqlite3_close_v2(db); }

    // The text comes from the connection's latest error, so call this directly after the failing
    // call, with no other SQLite call between. The handle is null when SQLite could not allocate
    // it.
    [[noreturn]] void fail(std::string_view step) const {
        throw StoreError("durable store " + name + ": " + std::string(step) + ": " +
                         (db != nullptr ? sqlite3_errmsg(db) : "out of memory"));
    }

    void execute(std::string_view sql) const {
        // sqlite3_exec needs a terminated string, which a view does not promise, hence the copy.
        // The message names just the first word: "BEGIN IMMEDIATE" fails as "executing BEGIN".
        if (sqlite3_exec(db, std::string(sql).c_str(), nullptr, nullptr, nullptr) != SQLITE_OK) {
            fail("executing " + std::string(sql.substr(0, sql.find_first_of(" \n("))));
        }
    }
};

}  // namespace detail

namespace {

// One prepared statement; parameters numbered from 1. Values are always bound, never
// pasted into the SQL.
class Statement {
  public:
    // Holds a reference, so the connection must outlive the statement. A throw here skips the
    // destructor, but a failed prepare leaves the pointer null and nothing leaks.
    Statement(const detail::StoreConnection& connection, std::string_view sql)
        : connection_(connection) {
        if (sqlite3_prepare_v2(connection.db, sql.data(), static_cast<int>(sql.size()), &statement_,
                               nullptr) != SQLITE_OK) {
            connection.fail("preparing a statement");
        }
    }
    ~Statement() { sqlite3_finalize(statement_); }
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    Statement& bind(int index, std::string_view text) {
        // SQLITE_TRANSIENT makes SQLite copy the text, so the caller's view may end before the
        // statement runs.
        check(sqlite3_bind_text(statement_, index, text.data(), static_cast<int>(text.size()),
                                SQLITE_TRANSIENT));
        return *this;
    }
    Statement& bind(int index, std::int64_t value) {
        check(sqlite3_bind_int64(statement_, index, value));
        return *this;
    }
    // True while a row is there.
    bool step() {
        const int result = sqlite3_step(statement_);
        if (result == SQLITE_ROW) {
            return true;
        }
        // Neither a row nor the end, for example a broken UNIQUE rule or a lock held too long. The
        // exception also makes an enclosing Transaction roll back.
        if (result != SQLITE_DONE) {
            connection_.fail("stepping a statement");
        }
        return false;
    }
    // Runs a statement without rows and makes it ready for new parameters.
    void run() {
        step();
        // The reset comes first because a stepped statement refuses new bindings. Clearing them
        // keeps one row's values from slipping into the next.
        sqlite3_reset(statement_);
        sqlite3_clear_bindings(statement_);
    }
    std::int64_t integer(int column) const { return sqlite3_column_int64(statement_, column); }
    std::string text(int column) const {
        // Fetch the text before its byte count, since reading it may convert the value. SQL NULL
        // gives an empty string. The copy is needed because the pointer dies with the next step.
        const auto* bytes = sqlite3_column_text(statement_, column);
        return bytes == nullptr
                   ? std::string()
                   : std::string(
                         reinterpret_cast<const char*>(bytes),
                         static_cast<std::size_t>(sqlite3_column_bytes(statement_, column)));
    }

  private:
    void check(int result) const {
        if (result != SQLITE_OK) {
            connection_.fail("binding a parameter");
        }
    }

    const detail::StoreConnection& connection_;
    sqlite3_stmt* statement_ = nullptr;
};

// BEGIN IMMEDIATE now; ROLLBACK unless committed.
class Transaction {
  public:
    explicit Transaction(const detail::StoreConnection& connection) : connection_(connection) {
        // IMMEDIATE takes the write lock now, so a conflict shows before any change is made. If
        // this throws, the destructor does not run and there is nothing to roll back.
        connection_.execute("BEGIN IMMEDIATE");
    }
    ~Transaction() {
        if (!committed_) {
            // The result is ignored: a destructor must not throw, and after some errors SQLite has
            // already rolled back by itself.
            sqlite3_exec(connection_.db, "ROLLBACK", nullptr, nullptr, nullptr);
        }
    }
    Transaction(const Transaction&) = delete;
    Transaction& operator=(const Transaction&) = delete;
    void commit() {
        connection_.execute("COMMIT");
        // Set after COMMIT has succeeded; if that throws, the destructor still rolls back.
        committed_ = true;
    }

  private:
    const detail::StoreConnection& connection_;
    bool committed_ = false;
};

// Creates the file with mode 0600 (and its directories with 0700) before SQLite opens
// it, so that it is never readable by others, not even for a moment.
void createPrivately(const std::filesystem::path& file) {
    std::error_code error;
    // A bare name such as "dp.db" has no parent, so there is nothing to create. A directory that
    // already exists is no error.
    if (file.has_parent_path()) {
        std::filesystem::create_directories(file.parent_path(), error);
        if (error) {
            throw StoreError("durable store " + file.string() +
                             ": creating its directory: " + error.message());
        }
    }
    // Without O_TRUNC an existing store keeps its content. The descriptor serves just to create
    // the file; SQLite opens its own.
    const int fd = ::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) {
        throw StoreError("durable store " + file.string() + ": opening: " + std::strerror(errno));
    }
    ::close(fd);
}

}  // namespace

DurableStore::DurableStore(const std::filesystem::path& file)
    : file_(file), db_(std::make_unique<detail::StoreConnection>()) {
    db_->name = file.string();
    createPrivately(file);
    // No SQLITE_OPEN_CREATE: the file exists by now, and SQLite takes an empty one as a new
    // database.
    if (sqlite3_open_v2(file.c_str(), &db_->db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX,
                        nullptr) != SQLITE_OK) {
        db_->fail("opening");
    }
    // Nobody else writes this file: a lock held for long is a fault, not a wait.
    sqlite3_busy_timeout(db_->db, 250);
    // Must precede the transaction, inside which SQLite cannot switch to WAL. The synchronous
    // setting is not kept in the file, so each open sets it again.
    db_->execute("PRAGMA journal_mode=WAL");
    db_->execute("PRAGMA synchronous=FULL");
    Statement version(*db_, "PRAGMA user_version");
    const std::int64_t stored = version.step() ? version.integer(0) : 0;
    if (stored > kFormatVersion) {
        throw StoreError("durable store " + db_->name + ": format " + std::to_string(stored) +
                         " is newer than this program's " + std::to_string(kFormatVersion));
    }
    // Tables and format number commit together, so a crash cannot leave one without the other.
    Transaction transaction(*db_);
    db_->execute(kSchema);
    db_->execute("PRAGMA user_version=" + std::to_string(kFormatVersion));
    transaction.commit();
}

// Defined here because unique_ptr needs the complete StoreConnection, which the header just
// declares.
DurableStore::~DurableStore() = default;

std::uint64_t DurableStore::countStart() {
    Transaction transaction(*db_);
    // The first start inserts 1; the second meets the existing key and makes it 1 + 1 = 2. The
    // read below shares the transaction, so it sees this start's number, and a throw before the
    // commit leaves the count as it was.
    Statement(*db_,
              "INSERT INTO meta (key, value) VALUES ('starts', 1) "
              "ON CONFLICT (key) DO UPDATE SET value = value + 1")
        .run();
    Statement read(*db_, "SELECT value FROM meta WHERE key = 'starts'");
    const std::int64_t starts = read.step() ? read.integer(0) : 1;
    transaction.commit();
    return static_cast<std::uint64_t>(starts);
}

void DurableStore::load(Registry& registry) {
    Statement devices(*db_, "SELECT poid, userid FROM devices ORDER BY poid");
    while (devices.step()) {
        const std::int64_t poid = devices.integer(0);
        const std::string userid = devices.text(1);
        // Checked while still 64 bits wide: 4294967296 would become 0 in the cast below.
        if (poid <= 0 || poid > UINT32_MAX || userid.empty()) {
            platform::log::warning("dp: durable store: skipped a device row with player id {}",
                                   poid);
            continue;
        }
        registry.restoreDevice(static_cast<std::uint32_t>(poid), userid);
    }
    Statement merchants(*db_, "SELECT store, poid FROM merchants ORDER BY store");
    while (merchants.step()) {
        const std::int64_t poid = merchants.integer(1);
        std::string store = merchants.text(0);
        if (poid <= 0 || poid > UINT32_MAX || store.empty()) {
            platform::log::warning("dp: durable store: skipped a merchant row with player id {}",
                                   poid);
            continue;
        }
        registry.restoreMerchant(store, static_cast<std::uint32_t>(poid));
    }
    Statement stock(*db_, "SELECT store, prize, status FROM stock ORDER BY store, prize");
    while (stock.step()) {
        const auto status = parseStatus(stock.text(2));
        // The fallback status just lets the state be built before the check; a row with an unknown
        // status is skipped below. Columns come as store, prize, status, the fields as prize,
        // status, store.
        StockState state{stock.text(1), status.value_or(StockStatus::redeemable), stock.text(0)};
        if (!status || state.store.empty() || state.prize.empty()) {
            platform::log::warning("dp: durable store: skipped a stock row with an unknown status");
            continue;
        }
        registry.restoreStock(state);
    }
}

void DurableStore::save(const Registry& registry, const RegistryChanges& changes) {
    // Spares a turn without changes the transaction and its sync to disk.
    if (changes.empty()) {
        return;
    }
    Transaction transaction(*db_);
    // Every changed key is deleted first: a user id that moved between two changed
    // player ids then never meets its old row.
    Statement deleteDevice(*db_, "DELETE FROM devices WHERE poid = ?");
    // Say "amy" moved from player 7 to 9: both rows go before 9 is inserted. Were 7 missing from
    // the changes, its old row would break the UNIQUE userid and the save would throw.
    for (const std::uint32_t poid : changes.devices) {
        deleteDevice.bind(1, std::int64_t{poid}).run();
    }
    Statement insertDevice(*db_, "INSERT INTO devices (poid, userid) VALUES (?, ?)");
    for (const std::uint32_t poid : changes.devices) {
        // A changed key the registry no longer holds was removed, so its row stays deleted.
        if (const auto it = registry.devices().find(poid); it != registry.devices().end()) {
            insertDevice.bind(1, std::int64_t{poid}).bind(2, it->second).run();
        }
    }
    // One pass is enough here: the store is the sole unique column, so an insert can clash just
    // with the row deleted before it.
    Statement deleteMerchant(*db_, "DELETE FROM merchants WHERE store = ?");
    Statement insertMerchant(*db_, "INSERT INTO merchants (store, poid) VALUES (?, ?)");
    for (const std::string& store : changes.merchants) {
        deleteMerchant.bind(1, store).run();
        if (const auto it = registry.merchants().find(store); it != registry.merchants().end()) {
            insertMerchant.bind(1, store).bind(2, std::int64_t{it->second}).run();
        }
    }
    Statement deleteStock(*db_, "DELETE FROM stock WHERE store = ? AND prize = ?");
    Statement insertStock(*db_, "INSERT INTO stock (store, prize, status) VALUES (?, ?, ?)");
    for (const StockKey& key : changes.stock) {
        deleteStock.bind(1, key.first).bind(2, key.second).run();
        if (const auto it = registry.stock().find(key); it != registry.stock().end()) {
            insertStock.bind(1, key.first)
                .bind(2, key.second)
                .bind(3, statusText(it->second))
                .run();
        }
    }
    // A throw before this point keeps the old rows. The changes are const here, so the caller
    // still has them for another try.
    transaction.commit();
}

}  // namespace dp
