#pragma once
// The backend's durable state in one SQLite database: games, accounts, sessions, item
// classes and instances, scenes and their members. Every change is all or nothing and
// on disk (committed with a full sync) before the call returns; changes made at the
// same time share one transaction and one sync (see detail/group_writer.h).
//
// Threads: any thread may call any method at once. Look-ups run on reading
// connections of their own and never wait for a change; changes run on the store's
// writer thread while the caller waits. The store's two locks (the reader pool's, the
// writer's queue) are leaves: neither is held while SQL runs or while the other is taken.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "backend/store/records.h"

namespace cloudd::store {

class Database;
class Snapshot;
namespace detail {
class GroupWriter;
class ReaderPool;
}  // namespace detail

struct StoreSettings {
    // A checkpoint runs after a commit that leaves this many pages (4 KiB each) or more
    // in the write-ahead log, so that the log starts over instead of growing.
    int checkpointPages = 1000;
};

// What the writer has done since the store opened.
struct WriteStats {
    std::uint64_t commits = 0;      // transactions committed, one sync each
    std::uint64_t changes = 0;      // changes committed
    std::uint64_t checkpoints = 0;  // complete checkpoints after which the log restarted
    std::uint64_t queued = 0;       // changes waiting for the writer now
    std::uint64_t running = 0;      // changes the writer has taken and not yet answered
};

struct NewAccount {
    std::int64_t gameId = 0;
    std::string userId;    // normalised and checked by the caller
    std::string verifier;  // passwordVerifier(userId, password)
    std::string email;     // may be empty
    std::string nickname;
    bool quick = false;
};

enum class AccountChange { done, userIdTaken, emailTaken, notQuick, missing };

enum class SceneEntry { entered, locked, wrongChannel };

struct SceneResult {
    SceneEntry outcome = SceneEntry::entered;
    std::uint32_t channel = 0;
};

class Store {
  public:
    // Opens or creates the database file and its schema; starts the writer.
    explicit Store(std::filesystem::path file, StoreSettings settings = {});
    // Finishes the changes under way.
    ~Store();
    Store(const Store&) = delete;
    Store& operator=(const Store&) = delete;

    const std::filesystem::path& file() const { return file_; }

    // One read transaction for look-ups that belong together (see snapshot.h). The
    // find and list methods below are each one such transaction of their own.
    Snapshot read();

    // Games. `guid` in any letter case.
    std::optional<Game> findGame(std::string_view guid);
    // Inserts the game or replaces its certificate; returns its id.
    std::int64_t upsertGame(std::string_view guid, const std::vector<std::uint8_t>& certificate);

    // Accounts.
    std::optional<Account> findAccount(std::int64_t gameId, std::string_view userId);
    std::optional<Account> findAccountById(std::int64_t accountId);
    std::optional<Account> findAccountByPoid(std::int64_t gameId, std::uint32_t poid);
    // Creates the account with a fresh player channel.
    AccountChange createAccount(const NewAccount& account);
    // Turns a quick account into a full one with new credentials.
    AccountChange upgradeAccount(std::int64_t accountId, const std::string& userId,
                                 const std::string& verifier, const std::string& email);

    // Sessions: a random id and access token; an account keeps its newest few.
    Session openSession(std::int64_t gameId, std::int64_t accountId, std::uint32_t srv);
    std::optional<Session> findSession(std::string_view ssn);

    // Item classes.
    std::optional<ItemClass> findItemClass(std::int64_t gameId, std::string_view iguid);
    std::vector<ItemClass> itemClasses(std::int64_t gameId);
    // Inserts or updates the class; its attributes and defaults are replaced.
    void upsertItemClass(const ItemClass& itemClass);

    // Item instances of one account. `classId` 0 means every class.
    std::vector<ItemInstance> instances(std::int64_t accountId, std::int64_t classId);
    // The account's instance of the class, created with the class defaults when absent.
    // Returns the instance id and whether it was created now.
    std::pair<std::int64_t, bool> ensureInstance(std::int64_t accountId,
                                                 const ItemClass& itemClass);
    // Writes attributes of the account's instance `itemId` of class `classId`, all or
    // none; false when no such instance belongs to the account.
    bool setAttributes(std::int64_t accountId, std::int64_t classId, std::int64_t itemId,
                       const NamedValues& attributes);
    // Deletes the instance; false when no such instance belongs to the account.
    bool deleteInstance(std::int64_t accountId, std::int64_t classId, std::int64_t itemId);

    // Scenes. Creates the scene on first entry; makes the account a member.
    SceneResult enterScene(std::int64_t gameId, std::string_view sguid, std::int64_t accountId,
                           bool createLocked, std::uint32_t requestedChannel);
    // Creates the scene unless present (seed); returns its channel.
    std::uint32_t ensureScene(std::int64_t gameId, std::string_view sguid);
    bool isSceneMember(std::int64_t gameId, std::uint32_t channel, std::int64_t accountId);

    // Folds the write-ahead log into the database file and empties it (shutdown).
    void checkpoint();

    WriteStats writeStats() const;

  private:
    friend class Snapshot;
    // Runs `change(Database&)` on the writer; returns its result once durable.
    template <class Change>
    auto write(Change&& change);

    std::filesystem::path file_;
    std::unique_ptr<detail::ReaderPool> readers_;
    std::unique_ptr<detail::GroupWriter> writer_;
};

// The time text the backend writes into replies and stamps: UTC, "yyyy-MM-dd HH:mm:ss".
std::string nowText();

}  // namespace cloudd::store
