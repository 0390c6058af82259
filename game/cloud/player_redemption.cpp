/*
 * Keeps the player's one open request and decides which incoming answers count for it. request
 * stores it in open_ with the merchant's id in merchantPoid_, and the later events check state_
 * before acting, returning false with nothing changed when they do not fit. The bag and the vendor
 * map belong to the caller and are passed in per call, while messages and saves leave through
 * ports_.
 */
#include "game/cloud/player_redemption.h"

#include "game/cloud/prize_inventory.h"
#include "game/cloud/redemption_ports.h"
#include "game/prizes/prize_item.h"
#include "platform/log/log.h"

namespace game {
namespace {

std::uint32_t merchantOf(const PlayerRedemption::Vendors& vendors, const std::string& store) {
    // A shop missing from the map gives 0, which both request and finish treat as unknown.
    const auto found = vendors.find(store);
    return found != vendors.end() ? found->second : 0;
}

}  // namespace

bool PlayerRedemption::request(const RedemptionRequest& request, const Bag& bag,
                               const Vendors& vendors) {
    // A confirmed request blocks a new one until finish has run, because the pickup notice is
    // built from open_, which a new request would overwrite.
    if (state_ != State::idle && state_ != State::cancelled) {
        return false;
    }
    const auto held = bag.find(request.prize);
    if (held == bag.end() || !held->second || held->second->數量 < 1) {
        platform::log::warning("兌換: '{}' is not in the bag; nothing sent", request.prize);
        return false;
    }
    open_ = request;
    merchantPoid_ = merchantOf(vendors, request.store);
    if (merchantPoid_ == 0) {
        platform::log::warning("兌換: no merchant device is known for {}", request.store);
    }
    ports_.sendPrivate(merchantPoid_, requestText(request));
    state_ = State::waiting;
    return true;
}

bool PlayerRedemption::isAnswerToOpenRequest(const std::string& store,
                                             const std::string& prize) const {
    return state_ == State::waiting && store == open_.store && prize == open_.prize;
}

bool PlayerRedemption::onConfirmed(const RedemptionConfirmed& answer, Bag& bag,
                                   bool& warehouseOneFewer) {
    if (!isAnswerToOpenRequest(answer.store, answer.prize)) {
        return false;
    }
    // The bag is checked again because it can change between request and answer; if the prize is
    // gone, the state stays waiting.
    const auto held = bag.find(answer.prize);
    if (held == bag.end() || !held->second || held->second->數量 < 1) {
        return false;
    }
    // This copy of the pointer keeps the prize alive after the bag entry is erased, since the save
    // below still reads it. With stock 5, a count of 3 is saved as "2@5@shop"; a count of 1 leaves
    // the bag and is saved as "0@5@shop".
    const std::shared_ptr<PrizeItem> prize = held->second;
    prize->數量 -= 1;
    if (prize->數量 < 1) {
        prize->數量 = 0;
        warehouseOneFewer = true;
        bag.erase(held);
    }
    // The cloud's copy names the shop that handed the prize over.
    ports_.savePrizes({answer.prize}, {inventoryValue(prize->數量, prize->Quantity, answer.store)});
    state_ = State::confirmed;
    return true;
}

bool PlayerRedemption::onCancelled(const RedemptionCancelled& answer) {
    if (!isAnswerToOpenRequest(answer.store, answer.prize)) {
        return false;
    }
    state_ = State::cancelled;
    return true;
}

bool PlayerRedemption::stop() {
    if (state_ != State::waiting && state_ != State::cancelled) {
        return false;
    }
    // open_ keeps the old request, but a late answer no longer matches because the state is not
    // waiting.
    state_ = State::idle;
    return true;
}

bool PlayerRedemption::finish(const Vendors& vendors) {
    if (state_ != State::confirmed) {
        return false;
    }
    // The device that serves the shop now; the one asked when it is no longer known.
    const std::uint32_t now = merchantOf(vendors, open_.store);
    // If the shop was asked at id 41 and is now listed under 57, the notice goes to 57; if it is
    // no longer listed, it goes to 41.
    ports_.sendPrivate(now != 0 ? now : merchantPoid_,
                       prizeTakenText(open_.prize, open_.store, open_.poid));
    state_ = State::idle;
    return true;
}

void PlayerRedemption::reset() {
    state_ = State::idle;
    open_ = {};
    merchantPoid_ = 0;
}

}  // namespace game
