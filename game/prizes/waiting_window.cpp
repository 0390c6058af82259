/*
 * Runs one redemption by polling: the window keeps only the prize and shop names, while the state
 * of the request lives in RedemptionCloud and is read again at each step. open() stores the names
 * and fills the texts, confirming sends those names, and the fixed step finishes and closes once
 * the state reads confirmed. RedemptionCloud is looked up anew at each use, and without one the
 * window still opens and closes but sends nothing.
 */
#include "game/prizes/waiting_window.h"

#include "game/prizes/redemption_cloud.h"
#include "platform/engine/data/fields.h"
#include "platform/engine/engine.h"
#include "platform/engine/game_object.h"
#include "platform/engine/ui/text.h"

namespace game {

void 等待兌換視窗::describe(data::Fields<等待兌換視窗>& f) {
    f("_帳號", &等待兌換視窗::_帳號)("_text", &等待兌換視窗::_text)(
        "商家名稱", &等待兌換視窗::商家名稱)("獎品名稱", &等待兌換視窗::獎品名稱)(
        "兌換成功", &等待兌換視窗::兌換成功)("thisgameObject", &等待兌換視窗::thisgameObject)(
        "shopText", &等待兌換視窗::shopText)("status", &等待兌換視窗::status)(
        "confirmButton", &等待兌換視窗::confirmButton)
        .method("確認兌換", &等待兌換視窗::確認兌換)
        .method("停止兌換", &等待兌換視窗::停止兌換);
}

RedemptionCloud* 等待兌換視窗::cloud() const {
    return engine().findComponent<RedemptionCloud>(true);
}

void 等待兌換視窗::open(const std::string& prize, const std::string& shop) {
    // 確認兌換 later sends these stored names, so they must be set before the button can be tapped.
    獎品名稱 = prize;
    商家名稱 = shop;
    if (_text) {
        _text->setText("兌換商品:" + prize + "....");
    }
    if (shopText) {
        shopText->setText("兌換地點:" + shop);
    }
    if (_帳號) {
        const RedemptionCloud* redemption = cloud();
        _帳號->setText("帳號:" + (redemption != nullptr ? redemption->account() : std::string()));
    }
    if (platform::engine::GameObject* window = thisgameObject.get()) {
        window->setActive(true);
    }
    // Brings the status line and the button up to date at once, instead of leaving them as the
    // last showing left them.
    onUpdate();
}

void 等待兌換視窗::確認兌換() {
    if (RedemptionCloud* redemption = cloud()) {
        redemption->requestRedemption(獎品名稱, 商家名稱);
    }
}

void 等待兌換視窗::停止兌換() {
    if (RedemptionCloud* redemption = cloud()) {
        redemption->stopWaiting();
    }
    close();
}

void 等待兌換視窗::兌換結束() {
    if (RedemptionCloud* redemption = cloud()) {
        redemption->finishRedemption();
    }
    if (platform::engine::GameObject* notice = 兌換成功.get()) {
        notice->setActive(true);
    }
    close();
}

void 等待兌換視窗::close() {
    if (platform::engine::GameObject* window = thisgameObject.get()) {
        window->setActive(false);
    }
}

void 等待兌換視窗::onFixedUpdate() {
    const RedemptionCloud* redemption = cloud();
    if (redemption != nullptr && redemption->redemptionState() == RedemptionState::confirmed) {
        兌換結束();
    }
}

void 等待兌換視窗::onUpdate() {
    const RedemptionCloud* redemption = cloud();
    // Without a RedemptionCloud the state counts as idle.
    const RedemptionState state =
        redemption != nullptr ? redemption->redemptionState() : RedemptionState::idle;
    if (status) {
        switch (state) {
            case RedemptionState::waiting:
            // Confirmed keeps the waiting text because the next fixed step ends the redemption and
            // closes the window.
            case RedemptionState::confirmed:
                status->setText("已送出，等待店員確認…");
                break;
            case RedemptionState::cancelled:
                status->setText("<color=#C62828>店家取消了這次兌換</color>");
                break;
            case RedemptionState::idle:
                status->setText("請在店員面前按「確認兌換」");
                break;
        }
    }
    if (platform::engine::GameObject* button = confirmButton.get()) {
        // A cancelled request may be sent again, so the button comes back; hiding it otherwise
        // prevents a second tap on a pending request.
        button->setActive(state == RedemptionState::idle || state == RedemptionState::cancelled);
    }
}

}  // namespace game
