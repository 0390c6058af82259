#pragma once
// What the redemption screens ask of the cloud side: the player's waiting window, the
// merchant's stock screen and request panel. The cloud component (Dunvel) implements it;
// a screen finds it as the one live component of this kind
// (`engine().findComponent<RedemptionCloud>()`), and a game without cloud has none, so
// the screens then show what they hold and send nothing.
//
// Game thread.

#include <string>

namespace game {

class 商家調整Manager;

// Where the player's one open redemption stands.
enum class RedemptionState { idle, waiting, cancelled, confirmed };

// Whether the prize inventory's writes have reached the cloud: all of them, some still
// under way, or the last one failed.
enum class PrizeSaveState { saved, saving, failed };

class RedemptionCloud {
  public:
    virtual ~RedemptionCloud() = default;

    // ---- both sides ----
    // The DP has answered and not announced its going since.
    virtual bool dpAvailable() const = 0;
    // The DP maintenance notice (維修DP_Panel).
    virtual void showDpNotice() = 0;

    // ---- the player ----
    // The logged-in account.
    virtual const std::string& account() const = 0;
    // Asks the shop's merchant device for the prize (the "兌換" request).
    virtual void requestRedemption(const std::string& prize, const std::string& shop) = 0;
    // The player stops waiting; nothing is sent.
    virtual void stopWaiting() = 0;
    virtual RedemptionState redemptionState() const = 0;
    // Once the merchant confirmed: the pickup notice ("獎品-1") to the merchant.
    virtual void finishRedemption() = 0;

    // ---- the merchant ----
    virtual bool merchantLoggedIn() const = 0;
    // The store this device serves ("" before a key login).
    virtual const std::string& merchantStore() const = 0;
    virtual void setRedemptionEnabled(bool enabled) = 0;
    // The stock screen, refreshed after each pickup (forgotten when it goes).
    virtual void registerStockScreen(商家調整Manager* screen) = 0;
    // 獎品數量儲存: every prize of the store to its prize inventory.
    virtual void saveStock() = 0;
    virtual PrizeSaveState prizeSaveState() const = 0;
};

}  // namespace game
