/*
 * Ties a menu's controls to Dunvel: the start copies the account name into a label, one control
 * ends the login and the other hands over the typed key. Without a Dunvel instance none of them
 * does anything.
 */
#include "game/cloud/login_logout.h"

#include "game/cloud/dunvel.h"
#include "platform/engine/data/fields.h"
#include "platform/engine/game_object.h"
#include "platform/engine/ui/input_field.h"
#include "platform/engine/ui/text.h"

namespace game {

void 登入登出::describe(data::Fields<登入登出>& f) {
    f("username", &登入登出::username)("店家金鑰", &登入登出::店家金鑰)
        .method("登出", &登入登出::登出)
        .method("金鑰紀錄", &登入登出::金鑰紀錄);
}

void 登入登出::onStart() {
    if (username && Dunvel::instance != nullptr) {
        username->setText(Dunvel::instance->帳號);
    }
}

void 登入登出::登出() {
    Dunvel* cloud = Dunvel::instance;
    if (cloud == nullptr) {
        return;
    }
    Dunvel::show(cloud->登入panel, true);
    cloud->清除登入紀錄();
    cloud->帳號刪除();
    // A connection left open would go on handling the old player's messages beside the
    // next login's.
    cloud->EndConnection();
    gameObject().setActive(false);
}

void 登入登出::金鑰紀錄() {
    Dunvel* cloud = Dunvel::instance;
    if (cloud == nullptr) {
        return;
    }
    cloud->LoadingAnim(true);
    // Stored before the request, because MerchantKeyLogin::onLoaded() reads the key from Dunvel
    // when the reply arrives. An unset field gives an empty key.
    cloud->金鑰 = 店家金鑰 ? 店家金鑰->text() : std::string();
    if (店家金鑰) {
        店家金鑰->setText("");
    }
    cloud->GetKeyInstance();
}

}  // namespace game
