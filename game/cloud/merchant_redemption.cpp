/*
 * Turns a device into a store's merchant and keeps it from promising more stock than it has. A
 * request goes from onRequest() to confirm() or cancel(), and a confirmed one waits in awaiting_
 * until onPickup() takes one unit off. The prize list belongs to the caller and comes in with each
 * call, so the list filled by becomeMerchant() must be the one passed later. Messages and saves
 * leave through ports_.
 */
#include "game/cloud/merchant_redemption.h"

#include <algorithm>

#include "game/cloud/prize_inventory.h"
#include "game/cloud/redemption_ports.h"
#include "game/prizes/prize_item.h"
#include "platform/log/log.h"

namespace game {

PrizeList merchantPrizes(const PrizeList& library, const std::string& store) {
    // "A_2" gives "A". Without an underscore find() returns npos and substr() keeps the whole
    // name.
    const std::string head = store.substr(0, store.find('_'));
    PrizeList prizes;
    for (const auto& prize : library) {
        if (prize && prize->storeName == head) {
            prizes.push_back(prize);
        }
    }
    return prizes;
}

void MerchantRedemption::becomeMerchant(const std::string& store, std::uint32_t ownPoid,
                                        std::uint32_t dpPoid, const PrizeList& library,
                                        PrizeList& prizes) {
    store_ = store;
    ownPoid_ = ownPoid;
    onScreen_ = {};
    awaiting_.clear();
    lastTaken_.clear();
    // The pointers are copied, not the prizes, so a pickup that lowers Quantity shows in the
    // library as well.
    prizes = merchantPrizes(library, store);
    // Must precede onDpAnswer(), which sends nothing while the state is playerDevice.
    state_ = State::merchant;
    announceStock(prizes, dpPoid);
    onDpAnswer(dpPoid);
}

void MerchantRedemption::onDpAnswer(std::uint32_t dpPoid) const {
    if (商家登入中()) {
        ports_.sendPrivate(dpPoid, merchantLoginText(store_, ownPoid_));
    }
}

void MerchantRedemption::announceStock(const PrizeList& prizes, std::uint32_t dpPoid) const {
    for (const auto& prize : prizes) {
        if (!prize || prize->Quantity < 0) {
            continue;
        }
        const std::string text =
            stockText(prize->prizeString,
                      prize->Quantity > 0 ? StockStatus::redeemable : StockStatus::soldOut, store_);
        ports_.sendPrivate(dpPoid, text);
        ports_.sendScene(text);
    }
}

PrizeItem* MerchantRedemption::ownPrize(const PrizeList& prizes, const std::string& name) const {
    for (const auto& prize : prizes) {
        if (prize && prize->prizeString == name) {
            return prize.get();
        }
    }
    return nullptr;
}

int MerchantRedemption::spare(const PrizeItem& prize) const {
    const auto promised = std::count_if(awaiting_.begin(), awaiting_.end(), [&](const auto& pair) {
        return pair.second == prize.prizeString;
    });
    // Stock 3 with two pairs waiting leaves 1. If the stock is then edited down to 1 the result is
    // -1, which is why callers test for less than 1.
    return prize.Quantity - static_cast<int>(promised);
}

bool MerchantRedemption::onRequest(const RedemptionRequest& request, const PrizeList& prizes) {
    if (state_ != State::merchant || !enabled_ || request.store != store_) {
        return false;
    }
    const PrizeItem* prize = ownPrize(prizes, request.prize);
    if (prize == nullptr) {
        return false;
    }
    // Dropped before the stock is counted, so a player's own old promise does not block the new
    // request: with stock 1 promised to this player, spare() rises from 0 to 1.
    std::erase_if(awaiting_, [&](const auto& pair) { return pair.first == request.poid; });
    if (spare(*prize) < 1) {
        return false;
    }
    onScreen_ = request;
    state_ = State::requestOnScreen;
    return true;
}

MerchantRedemption::Confirmation MerchantRedemption::confirm(const PrizeList& prizes) {
    if (state_ != State::requestOnScreen) {
        return Confirmation::none;
    }
    const PrizeItem* prize = ownPrize(prizes, onScreen_.prize);
    // The stock may have changed since the request came on screen. A refusal leaves the state as
    // it is, so the merchant can still cancel, or confirm again once there is stock.
    if (prize == nullptr || spare(*prize) < 1) {
        platform::log::warning("商家確認兌換: no stock of '{}' left to confirm", onScreen_.prize);
        return Confirmation::refused;
    }
    ports_.sendPrivate(onScreen_.poid, confirmedText(store_, onScreen_.prize));
    awaiting_.emplace_back(onScreen_.poid, onScreen_.prize);
    state_ = State::merchant;
    return Confirmation::confirmed;
}

bool MerchantRedemption::cancel() {
    if (state_ != State::requestOnScreen) {
        return false;
    }
    ports_.sendPrivate(onScreen_.poid, cancelledText(store_, onScreen_.prize));
    state_ = State::merchant;
    return true;
}

bool MerchantRedemption::onPickup(const PrizeTaken& taken, std::uint32_t dpPoid,
                                  const PrizeList& prizes) {
    if (!商家登入中() || taken.store != store_) {
        return false;
    }
    const auto pair =
        std::find(awaiting_.begin(), awaiting_.end(), std::make_pair(taken.poid, taken.prize));
    PrizeItem* prize = ownPrize(prizes, taken.prize);
    if (pair == awaiting_.end() || prize == nullptr) {
        platform::log::warning("獎品-1: no confirmed redemption of '{}' awaits player {}; ignored",
                               taken.prize, taken.poid);
        return false;
    }
    awaiting_.erase(pair);
    lastTaken_ = taken.prize;
    // The stock may have been edited down since the confirmation.
    if (prize->Quantity > 0) {
        prize->Quantity -= 1;
        // Announced on the step from 1 to 0 alone; a stock that was already 0 is not announced
        // again here.
        if (prize->Quantity == 0) {
            const std::string text = stockText(prize->prizeString, StockStatus::soldOut, store_);
            ports_.sendPrivate(dpPoid, text);
            ports_.sendScene(text);
        }
    }
    saveStock(prizes);
    return true;
}

void MerchantRedemption::saveStock(const PrizeList& prizes) const {
    std::vector<std::string> names;
    std::vector<std::string> values;
    for (const auto& prize : prizes) {
        // Null entries are skipped for both lists together, so names and values keep matching by
        // index.
        if (prize) {
            names.push_back(prize->prizeString);
            values.push_back(inventoryValue(prize->數量, prize->Quantity, prize->storeName));
        }
    }
    ports_.savePrizes(names, values);
}

void MerchantRedemption::reset() {
    state_ = State::playerDevice;
    // becomeMerchant() does not touch this flag, so after a reset requests are ignored until
    // set兌換啟用(true) is called.
    enabled_ = false;
    store_.clear();
    ownPoid_ = 0;
    onScreen_ = {};
    lastTaken_.clear();
    awaiting_.clear();
}

}  // namespace game
