#pragma once
// A thin RAII layer over SQLite: a connection that keeps its prepared statements,
// statements with bound parameters (never text pasted into SQL), and savepoints that
// roll back unless released. One object is used by one thread at a time.

#include <sqlite3.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace cloudd::store {

// A failed SQLite call; the message names the step and SQLite's reason.
class SqliteError : public std::runtime_error {
  public:
    SqliteError(const std::string& step, int code, const std::string& reason);
    int code() const { return code_; }

  private:
    int code_;
};

// A prepared statement lent by its connection's cache (or made for this use alone when
// the cached one is lent out already). Reset when the handle ends, so a half-read query
// never keeps a read transaction open. Do not keep it past the connection.
class Statement {
  public:
    ~Statement();
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    // Parameters are numbered from 1, in the order of the "?" in the SQL.
    Statement& bind(int index, std::string_view text);
    Statement& bind(int index, std::int64_t value);
    Statement& bindBlob(int index, std::span<const std::uint8_t> bytes);
    Statement& bindNull(int index);

    // Runs to the next row: true while a row is there, false when done.
    bool step();
    // Runs a statement that returns no rows.
    void run();
    void reset();

    std::int64_t integer(int column) const;
    std::string text(int column) const;
    std::vector<std::uint8_t> blob(int column) const;
    bool isNull(int column) const;

  private:
    friend class Database;
    // `inUse` is the cache entry's flag, cleared when this handle ends; null for a
    // statement this handle owns.
    Statement(sqlite3* db, sqlite3_stmt* statement, bool* inUse);

    sqlite3* db_;
    sqlite3_stmt* statement_;
    bool* inUse_;
};

enum class ConnectionRole {
    writer,  // the store's one writing connection
    reader,  // refuses to change anything
};

enum class CheckpointMode {
    restart,   // copy the whole log into the file and wait for readers to leave it
    truncate,  // the same, then cut the log file to nothing (shutdown)
};

class Database {
  public:
    // Opens (creating when absent) the database file in WAL mode with full sync, so a
    // committed transaction is on disk when commit returns.
    Database(const std::filesystem::path& file, ConnectionRole role);
    ~Database();
    Database(const Database&) = delete;
    Database& operator=(const Database&) = delete;

    // Runs SQL text that may hold several statements (schema, pragmas); not cached.
    void execute(std::string_view sql);
    // The statement for `sql`, prepared once per connection and kept.
    Statement prepare(std::string_view sql);
    std::int64_t lastInsertId() const;
    int changes() const;
    // False while a transaction is open (SQLite may end one itself on some errors).
    bool inTransaction() const;

    // How long a call waits for a lock another connection holds before it fails
    // with SQLITE_BUSY; the wait polls in naps of at most a millisecond.
    void setBusyLimit(std::chrono::milliseconds limit) { busyLimit_ = limit; }

    // Called after every commit with the number of frames in the write-ahead log.
    // Replaces SQLite's own automatic checkpoint. Writer only.
    void onLogFrames(std::function<void(int frames)> callback);
    // Copies the write-ahead log into the main file; false when readers still used
    // it when the busy limit ran out (try again later). Outside any transaction.
    bool checkpoint(CheckpointMode mode);

    sqlite3* handle() { return db_; }

  private:
    struct CachedStatement {
        sqlite3_stmt* statement = nullptr;
        bool inUse = false;
    };
    struct TextHash {
        using is_transparent = void;
        std::size_t operator()(std::string_view text) const {
            return std::hash<std::string_view>{}(text);
        }
    };
    static int onBusy(void* self, int count);
    static int onWalCommit(void* self, sqlite3*, const char*, int frames);

    sqlite3* db_ = nullptr;
    std::unordered_map<std::string, CachedStatement, TextHash, std::equal_to<>> cache_;
    std::chrono::milliseconds busyLimit_{10000};
    std::chrono::steady_clock::time_point busySince_;
    std::function<void(int)> logFrames_;
};

// A nested transaction: SAVEPOINT on construction; ROLLBACK TO it on destruction
// unless release() ran, leaving the changes made before it untouched.
class Savepoint {
  public:
    explicit Savepoint(Database& db);
    ~Savepoint();
    Savepoint(const Savepoint&) = delete;
    Savepoint& operator=(const Savepoint&) = delete;
    void release();

  private:
    Database& db_;
    bool done_ = false;
};

}  // namespace cloudd::store
