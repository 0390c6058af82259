#pragma once
// One read transaction of the store: every look-up through a snapshot sees the same
// committed state, and none waits for the writer. A request makes its checks and
// reads through one snapshot, and lets it go before it changes anything (a reader
// that waited for the writer would hold up the writer's checkpoint).
//
// Threads: used and destroyed on the thread that made it; must not outlive its store.

#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "backend/store/records.h"

namespace cloudd::store {

class Database;
class Store;

class Snapshot {
  public:
    // Borrows a reading connection; the transaction starts with the first look-up.
    explicit Snapshot(Store& store);
    ~Snapshot();
    Snapshot(const Snapshot&) = delete;
    Snapshot& operator=(const Snapshot&) = delete;

    // `guid` in any letter case.
    std::optional<Game> findGame(std::string_view guid);

    std::optional<Account> findAccount(std::int64_t gameId, std::string_view userId);
    std::optional<Account> findAccountById(std::int64_t accountId);
    std::optional<Account> findAccountByPoid(std::int64_t gameId, std::uint32_t poid);

    // Only a session of an active account.
    std::optional<Session> findSession(std::string_view ssn);

    std::optional<ItemClass> findItemClass(std::int64_t gameId, std::string_view iguid);
    std::vector<ItemClass> itemClasses(std::int64_t gameId);

    // Item instances of one account with their attributes. `classId` 0: every class.
    std::vector<ItemInstance> instances(std::int64_t accountId, std::int64_t classId);

    bool isSceneMember(std::int64_t gameId, std::uint32_t channel, std::int64_t accountId);

  private:
    Store& store_;
    std::unique_ptr<Database> db_;
};

}  // namespace cloudd::store
