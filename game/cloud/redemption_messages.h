#pragma once
// The redemption protocol as a device hears it, and both sides' state machines it
// drives (player_redemption.h, merchant_redemption.h), which send and save through it.
//
// A scene message: "中央伺服器已關閉" makes an available DP unavailable (GetDP off,
// 強制初始 on, 維修DP_Panel shown; a second copy changes nothing); "商家poid" records a store's
// merchant device in DataBase.廠家; a stock state goes to the catalog (stock_rule.h).
//
// A private message, in this order: "dp" (the DP's player id, GetDP on, and a merchant
// tells the DP its store again); a stock state; "商家poid"; the text is logged; "兌換成功"
// and "商家取消兌換" to the player's side; "獎品-1" and "兌換" to the merchant's; last,
// the close-time message to the DP is registered again.
//
// A message of ours that cannot be read (redemption_protocol.h) is dropped whole: no
// step runs, the close-time registration included. Each handler runs to its end before
// the next message is delivered.
//
// Game thread.

#include <cstdint>
#include <string>
#include <vector>

#include "game/cloud/merchant_redemption.h"
#include "game/cloud/player_redemption.h"
#include "game/cloud/redemption_ports.h"

namespace game {

class Dunvel;

class RedemptionMessages final : public RedemptionPorts {
  public:
    explicit RedemptionMessages(Dunvel& owner) : owner_(owner), player_(*this), merchant_(*this) {}

    void onScene(const std::string& msg);
    void onPrivate(const std::string& msg);

    PlayerRedemption& player() { return player_; }
    MerchantRedemption& merchant() { return merchant_; }

    // ---- RedemptionPorts: over the connection and the scene; nothing without them ----
    void sendPrivate(std::uint32_t poid, const std::string& text) override;
    void sendScene(const std::string& text) override;
    void savePrizes(const std::vector<std::string>& names,
                    const std::vector<std::string>& values) override;

  private:
    void dpClosed();
    void showRequest();

    Dunvel& owner_;
    PlayerRedemption player_;
    MerchantRedemption merchant_;
};

}  // namespace game
