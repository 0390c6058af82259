/*
 * Shows the merchant's stock and the state of the cloud connection, and passes the merchant's
 * actions on to the cloud side. Start-up registers the screen, fills in the store name, sends the
 * switch's position and draws the page. After that each frame refreshes the two status texts,
 * while the stock list is redrawn only when asked for. Text fields that are not set are skipped.
 */
#include "game/prizes/merchant_adjust_manager.h"

#include <fmt/format.h>

#include "game/prizes/data_base.h"
#include "game/prizes/prize_item.h"
#include "game/prizes/redemption_cloud.h"
#include "platform/engine/data/fields.h"
#include "platform/engine/engine.h"
#include "platform/engine/ui/text.h"
#include "platform/engine/ui/toggle.h"

namespace game {

void 商家調整Manager::describe(data::Fields<商家調整Manager>& f) {
    f("storeName", &商家調整Manager::storeName)("啟用兌換", &商家調整Manager::啟用兌換)(
        "stockList", &商家調整Manager::stockList)("dpStatus", &商家調整Manager::dpStatus)(
        "saveStatus", &商家調整Manager::saveStatus)
        .method("顯示頁面", &商家調整Manager::顯示頁面)
        .method("Check啟用兌換", &商家調整Manager::Check啟用兌換);
}

// Looked up on each call and not kept, so every caller must allow for null, as in a game without
// cloud.
RedemptionCloud* 商家調整Manager::cloud() const {
    return engine().findComponent<RedemptionCloud>(true);
}

void 商家調整Manager::onStart() {
    if (RedemptionCloud* redemption = cloud()) {
        redemption->registerStockScreen(this);
        if (storeName) {
            storeName->setText(redemption->merchantStore());
        }
    }
    // Sends the switch's starting position, so the cloud side agrees with the screen before the
    // merchant first touches it.
    if (啟用兌換) {
        Check啟用兌換(啟用兌換->isOn());
    }
    顯示頁面();
}

void 商家調整Manager::onUpdate() {
    const RedemptionCloud* redemption = cloud();
    if (dpStatus) {
        dpStatus->setText(redemption != nullptr && redemption->dpAvailable()
                              ? "<color=#2E7D32>● 兌換服務連線中</color>"
                              : "<color=#C62828>● 兌換服務未連線</color>");
    }
    showSaveState();
}

void 商家調整Manager::showSaveState() {
    const RedemptionCloud* redemption = cloud();
    if (saveStatus) {
        // Without a cloud side there is no write to wait for, so the state counts as saved.
        switch (redemption != nullptr ? redemption->prizeSaveState() : PrizeSaveState::saved) {
            case PrizeSaveState::saved:
                saveStatus->setText("庫存已存到雲端");
                break;
            case PrizeSaveState::saving:
                saveStatus->setText("庫存儲存中…");
                break;
            case PrizeSaveState::failed:
                saveStatus->setText("<color=#C62828>庫存未能存到雲端</color>");
                break;
        }
    }
}

void 商家調整Manager::顯示頁面() {
    顯示頁面商品數量更新();
}

std::string 商家調整Manager::stockLine(const std::string& prize, int stock) {
    if (stock < 0) {
        return fmt::format("{}　不提供", prize);
    }
    if (stock == 0) {
        return fmt::format("{}　庫存 0　<color=#C62828>售完</color>", prize);
    }
    return fmt::format("{}　庫存 {}", prize, stock);
}

void 商家調整Manager::顯示頁面商品數量更新() {
    // With the stock it shows, so the two never disagree for a frame.
    showSaveState();
    if (!stockList) {
        return;
    }
    std::string lines;
    if (const DataBase* catalog = DataBase::instance) {
        for (const auto& prize : catalog->商家獎品庫) {
            if (prize) {
                // The break goes before every line but the first, so the text has no trailing line
                // and a null prize leaves no gap.
                if (!lines.empty()) {
                    lines += '\n';
                }
                lines += stockLine(prize->prizeString, prize->Quantity);
            }
        }
    }
    // Also the text shown when there is no catalog at all, since the lines stay empty then.
    stockList->setText(lines.empty() ? "這家店沒有可兌換的獎品" : lines);
}

// Writes nothing itself: the save runs on the cloud side, and its progress comes back through
// showSaveState. Without a cloud side the call does nothing.
void 商家調整Manager::獎品數量儲存() {
    if (RedemptionCloud* redemption = cloud()) {
        redemption->saveStock();
    }
}

void 商家調整Manager::Check啟用兌換(bool on) {
    if (RedemptionCloud* redemption = cloud()) {
        redemption->setRedemptionEnabled(on);
    }
}

}  // namespace game
