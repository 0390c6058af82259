#pragma once
// The merchant's side: the device of one store after its key login, which announces the
// store's stock and confirms or cancels the players' requests.
//
//   state              event                                   action next player device
//   becomeMerchant(store)                   the store's prizes chosen, their    merchant
//                                                              stock announced, "商家登入" to DP
//   merchant           "兌換" for this store, one of its       the request goes on screen request
//   on screen
//                      prizes with stock to spare, 兌換啟用
//   request on screen  confirm() with stock to spare           "兌換成功" to the player; the
//   merchant
//                                                              (player, prize) pair awaits pickup
//   request on screen  confirm() without stock to spare        refused, nothing sent request on
//   screen request on screen  cancel()                                "商家取消兌換" to the player
//   merchant merchant or        "獎品-1" for this store from a player   stock −1 (never below 0),
//   "售完"    unchanged request on screen  whose pair of that prize awaits pickup  when it reaches
//   0, stock saved
//
// Stock to spare: the prize's stock less its confirmed pairs still awaiting pickup, so
// confirmations never promise more than the store has. Every other event changes nothing:
// a request for another store or a prize this store does not give, a "獎品-1" that no
// confirmation of this device stands behind (from anyone, at any time).
//
// 目前兌換中 is "a request is on screen": while it is set, further requests are ignored
// (those players get no answer and stop by hand), so the request the merchant reads does
// not change under their finger; confirm and cancel clear it, and the next request may
// come while the confirmed one awaits its pickup. A new request from a player whose
// earlier confirmation still awaits pickup drops that confirmation: that player stopped
// waiting before it came (one device's messages arrive in order, so its "獎品-1" would
// have come first).
//
// Game thread.

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "game/cloud/redemption_protocol.h"

namespace game {

struct PrizeItem;
class RedemptionPorts;

using PrizeList = std::vector<std::shared_ptr<PrizeItem>>;

// 讀取商家獎勵: the prizes of `library` whose store is the head of `store` (the text
// before its first "_"), in library order: a branch gives its head store's prizes.
PrizeList merchantPrizes(const PrizeList& library, const std::string& store);

class MerchantRedemption {
  public:
    enum class State { playerDevice, merchant, requestOnScreen };
    enum class Confirmation { none, confirmed, refused };

    explicit MerchantRedemption(RedemptionPorts& ports) : ports_(ports) {}

    // The key login matched `store`: `prizes` (DataBase.商家獎品庫) becomes its prizes out
    // of `library`, their stock is announced and the DP told. A second login replaces
    // the first: the list is rebuilt and what the first had on screen or awaiting pickup
    // is dropped.
    void becomeMerchant(const std::string& store, std::uint32_t ownPoid, std::uint32_t dpPoid,
                        const PrizeList& library, PrizeList& prizes);
    // "dp" arrived: a merchant tells the DP again which store it serves.
    void onDpAnswer(std::uint32_t dpPoid) const;
    // SendPrize數量: each prize with stock ≥ 0 as redeemable or sold out, to the DP and on
    // the scene.
    void announceStock(const PrizeList& prizes, std::uint32_t dpPoid) const;

    // True when the request went on screen.
    bool onRequest(const RedemptionRequest& request, const PrizeList& prizes);
    Confirmation confirm(const PrizeList& prizes);
    bool cancel();
    // True when the pickup was one this device confirmed (the stock went down).
    bool onPickup(const PrizeTaken& taken, std::uint32_t dpPoid, const PrizeList& prizes);
    // 獎品數量儲存: every prize's value to the merchant's prize inventory.
    void saveStock(const PrizeList& prizes) const;
    // Back to a player device (the connection ended).
    void reset();

    void set兌換啟用(bool enabled) { enabled_ = enabled; }

    State state() const { return state_; }
    bool 商家登入中() const { return state_ != State::playerDevice; }
    bool 兌換啟用() const { return enabled_; }
    bool 目前兌換中() const { return state_ == State::requestOnScreen; }
    const std::string& 商家名稱() const { return store_; }
    // The request on screen (the last one shown).
    const std::string& 商家收到的兌換內容() const { return onScreen_.prize; }
    const std::string& requestAccount() const { return onScreen_.account; }
    std::uint32_t playerPoid() const { return onScreen_.poid; }
    const std::string& 商家被兌換的商品() const { return lastTaken_; }
    // (player id, prize) of the confirmations awaiting pickup, oldest first.
    const std::vector<std::pair<std::uint32_t, std::string>>& awaitingPickup() const {
        return awaiting_;
    }

  private:
    PrizeItem* ownPrize(const PrizeList& prizes, const std::string& name) const;
    int spare(const PrizeItem& prize) const;

    RedemptionPorts& ports_;
    State state_ = State::playerDevice;
    bool enabled_ = false;
    std::string store_;
    std::uint32_t ownPoid_ = 0;
    RedemptionRequest onScreen_;
    std::string lastTaken_;
    std::vector<std::pair<std::uint32_t, std::string>> awaiting_;
};

}  // namespace game
