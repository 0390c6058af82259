#pragma once
// The backend's durable state in one SQLite database: games, accounts, sessions, item
// classes and instances, scenes and their members. Every change runs in one
// transaction, committed with a full sync before the call returns.
//
// Threads: any thread may call any method at once; each call borrows one of the
// store's connections for its duration (SQLite serialises the writers).

#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "backend/store/records.h"

namespace cloudd::store {

class Database;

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
    // Opens or creates the database file and its schema.
    explicit Store(std::filesystem::path file);
    ~Store();
    Store(const Store&) = delete;
    Store& operator=(const Store&) = delete;

    const std::filesystem::path& file() const { return file_; }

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

    // Folds the write-ahead log into the database file (shutdown).
    void checkpoint();

  private:
    class Lease;
    std::unique_ptr<Database> acquire();
    void release(std::unique_ptr<Database> db);

    std::filesystem::path file_;
    std::mutex poolMutex_;  // guards idle_; a leaf lock, never held during a query
    std::vector<std::unique_ptr<Database>> idle_;
};

// The time text the backend writes into replies and stamps: UTC, "yyyy-MM-dd HH:mm:ss".
std::string nowText();

}  // namespace cloudd::store
