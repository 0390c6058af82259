#pragma once
// The messaging hub's view of the store: games, accounts, sessions and scene
// membership. Thread-safe like the store; a failure of the store reads as "not found"
// (and is logged), so the hub denies rather than crashes. With a LoginThrottle, an
// account or a peer that is backing off is not found either (see login_throttle.h).

#include <cstdint>
#include <memory>

#include "backend/hub/directory.h"
#include "backend/server/login_throttle.h"
#include "backend/store/store.h"

namespace cloudd::server {

class StoreDirectory final : public hub::Directory {
  public:
    // `serverNumber` is the `srv` the locator announces; sessions carry it. `throttle`
    // may be null: no back-off.
    StoreDirectory(store::Store& store, std::uint32_t serverNumber,
                   std::shared_ptr<LoginThrottle> throttle = nullptr);

    std::optional<hub::GameRecord> findGame(std::string_view gguid) override;
    std::optional<hub::AccountRecord> findAccount(std::int64_t gameId,
                                                  std::string_view userId) override;
    std::optional<hub::SessionRecord> openSession(std::int64_t gameId, std::uint32_t poid) override;
    bool mayJoinChannel(std::int64_t gameId, std::uint32_t poid, std::uint32_t channel) override;

  private:
    store::Store& store_;
    std::uint32_t serverNumber_;
    std::shared_ptr<LoginThrottle> throttle_;
};

}  // namespace cloudd::server
