#pragma once
// The messaging hub's view of the store: games, accounts, sessions and scene
// membership. Thread-safe like the store; a failure of the store reads as "not found"
// (and is logged), so the hub denies rather than crashes.

#include <cstdint>

#include "backend/hub/directory.h"
#include "backend/store/store.h"

namespace cloudd::server {

class StoreDirectory final : public hub::Directory {
  public:
    // `serverNumber` is the `srv` the locator announces; sessions carry it.
    StoreDirectory(store::Store& store, std::uint32_t serverNumber);

    std::optional<hub::GameRecord> findGame(std::string_view gguid) override;
    std::optional<hub::AccountRecord> findAccount(std::int64_t gameId,
                                                  std::string_view userId) override;
    std::optional<hub::SessionRecord> openSession(std::int64_t gameId, std::uint32_t poid) override;
    bool mayJoinChannel(std::int64_t gameId, std::uint32_t poid, std::uint32_t channel) override;

  private:
    store::Store& store_;
    std::uint32_t serverNumber_;
};

}  // namespace cloudd::server
