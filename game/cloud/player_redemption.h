#pragma once
// The player's side of a redemption: one request at a time, to one shop, for one prize.
//
//   state      event                                          action                          next
//   idle       request(prize held, shop)                      "兌換" to the shop's merchant waiting
//   cancelled  request(prize held, shop)                      the same waiting waiting "兌換成功"
//   naming the request's shop and       bag count −1, saved with the    confirmed
//              prize, the prize still in the bag              shop as the prize's store
//   waiting    "商家取消兌換" naming the request's shop and   — cancelled
//              prize
//   waiting,   stop()                                         nothing is sent                 idle
//   cancelled
//   confirmed  finish() (the waiting window's next step)      "獎品-1" to the merchant        idle
//
// Every other event changes nothing: a late answer to a request the player stopped, an
// answer naming another shop or prize, a confirmation of a prize no longer in the bag.
// The merchant device of a shop is the one DataBase.廠家 names; a shop it does not name
// gets the request at player id 0, where nobody answers, and the player stops by hand.
//
// Game thread.

#include <cstdint>
#include <map>
#include <memory>
#include <string>

#include "game/cloud/redemption_protocol.h"
#include "game/prizes/redemption_cloud.h"

namespace game {

struct PrizeItem;
class RedemptionPorts;

class PlayerRedemption {
  public:
    using State = RedemptionState;
    using Bag = std::map<std::string, std::shared_ptr<PrizeItem>>;  // GameManager.獎品背包
    using Vendors = std::map<std::string, std::uint32_t>;           // DataBase.廠家

    explicit PlayerRedemption(RedemptionPorts& ports) : ports_(ports) {}

    // Sends `request` (its prize held in `bag`, from idle or cancelled); false otherwise.
    bool request(const RedemptionRequest& request, const Bag& bag, const Vendors& vendors);
    // "兌換成功": bag entry −1 (gone at 0, `warehouseOneFewer` then set), saved. True when
    // it was the answer to the open request.
    bool onConfirmed(const RedemptionConfirmed& answer, Bag& bag, bool& warehouseOneFewer);
    bool onCancelled(const RedemptionCancelled& answer);
    // The player stops waiting; false when there was nothing to stop.
    bool stop();
    // The pickup notice after a confirmation; false when nothing was confirmed.
    bool finish(const Vendors& vendors);
    // Forgets the request without a word (the connection ended).
    void reset();

    State state() const { return state_; }
    bool 等待兌換() const { return state_ == State::waiting; }
    bool 兌換成功() const { return state_ == State::confirmed; }
    const std::string& 兌換商家() const { return open_.store; }  // the open request's shop
    std::uint32_t 兌換商家poid() const { return merchantPoid_; }
    const std::string& prize() const { return open_.prize; }

  private:
    bool isAnswerToOpenRequest(const std::string& store, const std::string& prize) const;

    RedemptionPorts& ports_;
    State state_ = State::idle;
    RedemptionRequest open_;  // the last request sent
    std::uint32_t merchantPoid_ = 0;
};

}  // namespace game
