/*
 * Turns texts from other devices into changes of the catalog, the DP connection and the two sides
 * of a redemption. Each text is parsed once into a DeviceMessage, and the handlers then ask for
 * the kinds they know through as. onScene takes the news meant for everyone, while onPrivate also
 * carries the redemption dialogue to player_ and merchant_ and opens the merchant's panel. Shop
 * ids and stock can arrive by either way and end up in the same catalog.
 */
#include "game/cloud/redemption_messages.h"

#include <variant>

#include "game/cloud/cloud_text.h"
#include "game/cloud/dunvel.h"
#include "game/cloud/game_cloud_setup.h"
#include "game/cloud/redemption_protocol.h"
#include "game/cloud/stock_rule.h"
#include "game/prizes/data_base.h"
#include "game/prizes/merchant_adjust_manager.h"
#include "game/prizes/trade_relay.h"
#include "game/progression/game_manager.h"
#include "platform/engine/game_object.h"
#include "platform/engine/ui/text.h"
#include "platform/log/log.h"
#include "sdk/sdk.h"

namespace game {
namespace {

// Gives nullptr both for an unreadable message and for one of another kind. The pointer leads into
// the caller's optional and is valid only as long as that lives.
template <class T>
const T* as(const std::optional<DeviceMessage>& message) {
    return message ? std::get_if<T>(&*message) : nullptr;
}

}  // namespace

// Without a connection or a setup the text is dropped and the caller is not told.
void RedemptionMessages::sendPrivate(std::uint32_t poid, const std::string& text) {
    if (owner_.tg && owner_.setup() != nullptr) {
        owner_.setup()->messages().PrivacySend(*owner_.tg, text, poid);
    }
}

void RedemptionMessages::sendScene(const std::string& text) {
    if (owner_.sn && owner_.setup() != nullptr) {
        owner_.setup()->messages().Send(*owner_.sn, text);
    }
}

void RedemptionMessages::savePrizes(const std::vector<std::string>& names,
                                    const std::vector<std::string>& values) {
    owner_.SetPrizeAttribute(names, values);
}

void RedemptionMessages::dpClosed() {
    // The DP's own notice and its close-time copy both arrive: the second must not bring
    // back the notice the player has just dismissed.
    if (!owner_.GetDP) {
        return;
    }
    // Cleared first so that the second copy stops at the check above. The next DpAnswer sets it
    // again, which lets a later closing show the notice once more.
    owner_.GetDP = false;
    owner_.強制初始 = true;
    Dunvel::show(owner_.維修DP_Panel, true);
}

void RedemptionMessages::onScene(const std::string& msg) {
    // The raw fields are kept on the owner before parsing, so they are replaced even by a text
    // that cannot be read.
    owner_.ScenceData = splitAt(msg);
    platform::log::info("收到商店訊息:{}", msg);
    const auto message = parseDeviceMessage(msg);
    if (as<DpClosed>(message) != nullptr) {
        dpClosed();
    } else if (const auto* merchant = as<MerchantAnnouncement>(message)) {
        if (DataBase* catalog = DataBase::instance) {
            // Adds the shop or overwrites its id, so the latest announcement wins when a merchant
            // comes back under a new id.
            catalog->廠家[merchant->store] = merchant->poid;
        }
    } else if (const auto* stock = as<StockState>(message)) {
        if (DataBase* catalog = DataBase::instance) {
            applyStockState(*catalog, *stock);
        }
    } else if (!message && hasDeviceKeyword(msg)) {
        // Logged only when the text carries a device keyword; other texts, and readable messages
        // of kinds not handled here, pass silently.
        platform::log::warning("scene message ignored: it cannot be read");
    }
}

void RedemptionMessages::onPrivate(const std::string& msg) {
    owner_.msgData = splitAt(msg);
    const auto message = parseDeviceMessage(msg);
    if (!message && hasDeviceKeyword(msg)) {
        platform::log::warning("private message ignored: it cannot be read: {}", msg);
        // Leaving here also skips the exit notice at the end. A text without any keyword does go
        // on: it matches none of the kinds below but is still logged.
        return;
    }
    DataBase* catalog = DataBase::instance;
    GameManager* manager = GameManager::instance;
    // 1-3: what every device keeps.
    if (const auto* dp = as<DpAnswer>(message)) {
        // The id is stored before the merchant's side and the exit notice use it, so the first
        // DpAnswer already serves both within this call.
        owner_.dp_poid = dp->dpPoid;
        owner_.GetDP = true;
        merchant_.onDpAnswer(owner_.dp_poid);
    }
    if (const auto* stock = as<StockState>(message); stock != nullptr && catalog != nullptr) {
        applyStockState(*catalog, *stock);
    }
    if (const auto* merchant = as<MerchantAnnouncement>(message);
        merchant != nullptr && catalog != nullptr) {
        catalog->廠家[merchant->store] = merchant->poid;
    }
    // 4.
    platform::log::info("{}", msg);
    // 5-6: the player's side.
    if (const auto* confirmed = as<RedemptionConfirmed>(message);
        confirmed != nullptr && manager != nullptr) {
        // The bag and the flag are changed in place. Without a GameManager the confirmation is
        // ignored and the request stays waiting.
        player_.onConfirmed(*confirmed, manager->獎品背包, manager->倉庫少1);
    }
    if (const auto* cancelled = as<RedemptionCancelled>(message)) {
        player_.onCancelled(*cancelled);
    }
    // 7-8: the merchant's side.
    if (const auto* taken = as<PrizeTaken>(message); taken != nullptr && catalog != nullptr) {
        // The screen is refreshed only when the pickup was accepted; the merchant's side has
        // handled it even if no screen exists.
        if (merchant_.onPickup(*taken, owner_.dp_poid, catalog->商家獎品庫)) {
            if (商家調整Manager* screen = owner_.商家調整manager.get()) {
                screen->顯示頁面商品數量更新();
            }
        }
    }
    if (const auto* request = as<RedemptionRequest>(message);
        request != nullptr && catalog != nullptr) {
        // showRequest reads its texts from merchant_, so it may run only after onRequest has
        // accepted the request.
        if (merchant_.onRequest(*request, catalog->商家獎品庫)) {
            showRequest();
        }
    }
    // 9: the DP hears of this device's end.
    if (owner_.tg && owner_.dp_poid != 0 && owner_.setup() != nullptr) {
        // Repeated for each private message that gets this far once dp_poid is known, so the
        // notice follows the DP's latest id.
        owner_.setup()->messages().SendOnClose(*owner_.tg, deviceExitText(owner_.tg->gameUserid()),
                                               owner_.dp_poid);
    }
}

void RedemptionMessages::showRequest() {
    交易傳遞* panel = owner_.商家接收兌換.get();
    if (panel == nullptr) {
        return;
    }
    if (panel->帳號) {
        panel->帳號->setText(merchant_.requestAccount());
    }
    if (panel->內容) {
        panel->內容->setText(merchant_.商家收到的兌換內容());
    }
    if (panel->notice) {
        // Clears what an earlier request may have left in the notice.
        panel->notice->setText("");
    }
    // Shown last, so the panel does not appear with the previous request's texts.
    Dunvel::show(panel->交易panel, true);
}

}  // namespace game
