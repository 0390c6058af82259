/*
 * Redraws the store login screen from Dunvel's current state at each update: the merchant flag
 * picks which of two objects is shown, and the last key login's outcome picks the message. The
 * class stores nothing between updates, so a logout or a new attempt shows at the next one.
 */
#include "game/cloud/key_login_screen.h"

#include "game/cloud/dunvel.h"
#include "game/cloud/merchant_key_login.h"
#include "platform/engine/data/fields.h"
#include "platform/engine/game_object.h"
#include "platform/engine/ui/text.h"

namespace game {

void KeyLoginScreen::describe(data::Fields<KeyLoginScreen>& f) {
    f("keyPanel", &KeyLoginScreen::keyPanel)("desk", &KeyLoginScreen::desk)(
        "message", &KeyLoginScreen::message);
}

void KeyLoginScreen::onUpdate() {
    const Dunvel* cloud = Dunvel::instance;
    const bool merchant = cloud != nullptr && cloud->merchantLoggedIn();
    Dunvel::show(keyPanel, !merchant);
    Dunvel::show(desk, merchant);
    if (!message) {
        return;
    }
    using Outcome = MerchantKeyLogin::Outcome;
    // Without a Dunvel the outcome counts as none, which blanks the text. A match blanks it too.
    switch (cloud != nullptr ? cloud->keyLogin().outcome() : Outcome::none) {
        case Outcome::running:
            message->setText("確認金鑰中…");
            break;
        case Outcome::noMatch:
            message->setText("<color=#C62828>金鑰不正確，請再確認一次</color>");
            break;
        case Outcome::failed:
            message->setText("<color=#C62828>無法讀取店家資料，請稍後再試</color>");
            break;
        case Outcome::none:
        case Outcome::matched:
            message->setText("");
            break;
    }
}

}  // namespace game
