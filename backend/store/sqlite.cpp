/*
 * Wraps the SQLite C API in objects that free their handles and turns failed calls into
 * SqliteError through check(). A Database keeps the statement compiled at the first prepare() of
 * an SQL text and lends it out as a Statement; the handle's destructor resets it and clears the
 * in-use flag for the next borrower. Callers bind, step, then read columns. Lent handles point
 * into the connection's cache, so they must end before the Database does.
 */
#include "backend/store/sqlite.h"

#include <fmt/format.h>

#include <algorithm>
#include <thread>

namespace cloudd::store {

SqliteError::SqliteError(const std::string& step, int code, const std::string& reason)
    : std::runtime_error(fmt::format("{}: {} ({})", step, reason, code)), code_(code) {}

namespace {
// ROW and DONE are normal results of stepping, not errors. Without a connection there is only the
// general text for the code.
void check(sqlite3* db, int rc, const char* step) {
    if (rc != SQLITE_OK && rc != SQLITE_DONE && rc != SQLITE_ROW) {
        throw SqliteError(step, rc, db ? sqlite3_errmsg(db) : sqlite3_errstr(rc));
    }
}

// The length is passed, so sql need not end in a null character. Only the first statement in the
// text is compiled; execute() is for several.
sqlite3_stmt* compile(sqlite3* db, std::string_view sql, unsigned flags) {
    sqlite3_stmt* statement = nullptr;
    check(db,
          sqlite3_prepare_v3(db, sql.data(), static_cast<int>(sql.size()), flags, &statement,
                             nullptr),
          "prepare");
    return statement;
}
}  // namespace

Statement::Statement(sqlite3* db, sqlite3_stmt* statement, bool* inUse)
    : db_(db), statement_(statement), inUse_(inUse) {}

// A statement of its own is finalized. A cached one is reset and its bindings cleared before the
// flag frees it, so the next borrower starts from a clean state.
Statement::~Statement() {
    if (inUse_ == nullptr) {
        sqlite3_finalize(statement_);
        return;
    }
    sqlite3_reset(statement_);
    sqlite3_clear_bindings(statement_);
    *inUse_ = false;
}

Statement& Statement::bind(int index, std::string_view text) {
    // SQLITE_TRANSIENT makes SQLite copy the bytes, so callers may pass temporaries such as the
    // result of lower().
    check(db_,
          sqlite3_bind_text(statement_, index, text.data(), static_cast<int>(text.size()),
                            SQLITE_TRANSIENT),
          "bind text");
    return *this;
}

Statement& Statement::bind(int index, std::int64_t value) {
    check(db_, sqlite3_bind_int64(statement_, index, value), "bind integer");
    return *this;
}

Statement& Statement::bindBlob(int index, std::span<const std::uint8_t> bytes) {
    check(db_,
          sqlite3_bind_blob(statement_, index, bytes.data(), static_cast<int>(bytes.size()),
                            SQLITE_TRANSIENT),
          "bind blob");
    return *this;
}

Statement& Statement::bindNull(int index) {
    check(db_, sqlite3_bind_null(statement_, index), "bind null");
    return *this;
}

bool Statement::step() {
    int rc = sqlite3_step(statement_);
    check(db_, rc, "step");
    return rc == SQLITE_ROW;
}

void Statement::run() {
    while (step()) {
    }
}

// Needed between two uses of one handle. Clearing the bindings turns a parameter the next use
// forgets into NULL instead of the previous value.
void Statement::reset() {
    sqlite3_reset(statement_);
    sqlite3_clear_bindings(statement_);
}

std::int64_t Statement::integer(int column) const {
    return sqlite3_column_int64(statement_, column);
}

std::string Statement::text(int column) const {
    const auto* data = sqlite3_column_text(statement_, column);
    // Asked for after the text, since fetching the text may convert the value and change its size.
    // SQL NULL becomes an empty string.
    int size = sqlite3_column_bytes(statement_, column);
    if (data == nullptr)
        return {};
    return std::string(reinterpret_cast<const char*>(data), static_cast<std::size_t>(size));
}

std::vector<std::uint8_t> Statement::blob(int column) const {
    const auto* data = static_cast<const std::uint8_t*>(sqlite3_column_blob(statement_, column));
    int size = sqlite3_column_bytes(statement_, column);
    if (data == nullptr)
        return {};
    return {data, data + size};
}

bool Statement::isNull(int column) const {
    // Tells NULL from a stored 0, which integer() reports alike.
    return sqlite3_column_type(statement_, column) == SQLITE_NULL;
}

Database::Database(const std::filesystem::path& file, ConnectionRole role) {
    // Memory statistics take one process-wide mutex on every allocation, which
    // serialises all connections; nothing here reads them.
    static const bool configured = sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0) == SQLITE_OK;
    (void)configured;
    int rc =
        sqlite3_open_v2(file.c_str(), &db_,
                        SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, nullptr);
    // A failed open usually still yields a handle. It holds the error text, so the reason is
    // copied first, and it must be closed here because the destructor does not run when a
    // constructor throws.
    if (rc != SQLITE_OK) {
        std::string reason = db_ ? sqlite3_errmsg(db_) : sqlite3_errstr(rc);
        sqlite3_close(db_);
        db_ = nullptr;
        throw SqliteError("open " + file.string(), rc, reason);
    }
    sqlite3_busy_handler(db_, &Database::onBusy, this);
    execute("PRAGMA journal_mode=WAL");
    execute("PRAGMA synchronous=FULL");
    execute("PRAGMA foreign_keys=ON");
    if (role == ConnectionRole::reader) {
        execute("PRAGMA query_only=1");
    } else {
        // A log that grew while readers held it is cut back to this when it restarts.
        execute("PRAGMA journal_size_limit=8388608");
    }
}

// Statements go first: sqlite3_close refuses to close a connection that still has unfinalized
// ones.
Database::~Database() {
    for (auto& [sql, cached] : cache_)
        sqlite3_finalize(cached.statement);
    sqlite3_close(db_);
}

// SQLite's own busy wait sleeps up to 100 ms at a time, often long after the lock
// was free again; short naps notice the release at once.
int Database::onBusy(void* self, int count) {
    auto& db = *static_cast<Database*>(self);
    auto now = std::chrono::steady_clock::now();
    if (count == 0)
        db.busySince_ = now;
    if (now - db.busySince_ >= db.busyLimit_)
        return 0;
    // The nap doubles from 20 microseconds: count 0 gives 20, count 3 gives 160, count 5 gives
    // 640, and from count 6 on 1280 is cut to 1000. Capping the shift also keeps it from
    // overflowing.
    auto nap = std::chrono::microseconds(std::min(1000, 20 << std::min(count, 6)));
    std::this_thread::sleep_for(nap);
    return 1;
}

int Database::onWalCommit(void* self, sqlite3*, const char*, int frames) {
    auto& db = *static_cast<Database*>(self);
    if (db.logFrames_)
        db.logFrames_(frames);
    return SQLITE_OK;
}

void Database::execute(std::string_view sql) {
    char* message = nullptr;
    // sqlite3_exec takes no length, so the view is copied into a terminated string.
    std::string text(sql);
    int rc = sqlite3_exec(db_, text.c_str(), nullptr, nullptr, &message);
    if (rc != SQLITE_OK) {
        std::string reason = message ? message : sqlite3_errstr(rc);
        sqlite3_free(message);
        throw SqliteError("execute", rc, reason);
    }
}

Statement Database::prepare(std::string_view sql) {
    auto found = cache_.find(sql);
    if (found == cache_.end()) {
        sqlite3_stmt* statement = compile(db_, sql, SQLITE_PREPARE_PERSISTENT);
        // Compiled before it is stored, so bad SQL leaves no entry. Map entries keep their address
        // when the table grows, so the flag pointer held by a lent Statement stays valid.
        found = cache_.emplace(std::string(sql), CachedStatement{statement, false}).first;
    }
    CachedStatement& cached = found->second;
    if (cached.inUse) {
        // The same query nested inside itself: a statement of its own for this use.
        return Statement(db_, compile(db_, sql, 0), nullptr);
    }
    cached.inUse = true;
    return Statement(db_, cached.statement, &cached.inUse);
}

std::int64_t Database::lastInsertId() const {
    return sqlite3_last_insert_rowid(db_);
}

int Database::changes() const {
    return sqlite3_changes(db_);
}

bool Database::inTransaction() const {
    return sqlite3_get_autocommit(db_) == 0;
}

void Database::onLogFrames(std::function<void(int frames)> callback) {
    logFrames_ = std::move(callback);
    sqlite3_wal_hook(db_, &Database::onWalCommit, this);
}

bool Database::checkpoint(CheckpointMode mode) {
    int rc = sqlite3_wal_checkpoint_v2(
        db_, nullptr,
        mode == CheckpointMode::truncate ? SQLITE_CHECKPOINT_TRUNCATE : SQLITE_CHECKPOINT_RESTART,
        nullptr, nullptr);
    // Busy is an expected outcome that the caller may retry; other failures throw.
    if (rc == SQLITE_BUSY)
        return false;
    check(db_, rc, "checkpoint");
    return true;
}

Savepoint::Savepoint(Database& db) : db_(db) {
    db_.prepare("SAVEPOINT change").run();
}

Savepoint::~Savepoint() {
    if (done_)
        return;
    try {
        // SQLite may have ended the whole transaction already (a full disk, an I/O
        // error); then there is nothing left to undo here.
        if (db_.inTransaction()) {
            // ROLLBACK TO undoes the changes but leaves the savepoint open; RELEASE then removes
            // it.
            db_.prepare("ROLLBACK TO change").run();
            db_.prepare("RELEASE change").run();
        }
    } catch (const SqliteError&) {
        // The writer sees the transaction gone and retries the group's other changes.
    }
}

void Savepoint::release() {
    // done_ is set only afterwards, so if RELEASE throws, the destructor still rolls back.
    db_.prepare("RELEASE change").run();
    done_ = true;
}

}  // namespace cloudd::store
