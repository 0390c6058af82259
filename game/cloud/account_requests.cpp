/*
 * Sends the login screen's account requests and puts their answers on its panels and fields. A
 * button's request raises the overlay, selects the server, then calls Dunvel's QuickUser or
 * NewUser, which returns here to make the service call. The answer comes through a Dunvel callback
 * to onGuest or onRegistered, which asks for the overlay to go down. The state lives in the owner:
 * the form fields, the connection and the cloud setup, which may be null and is checked before
 * use.
 */
#include "game/cloud/account_requests.h"

#include "game/cloud/dunvel.h"
#include "game/cloud/game_cloud_setup.h"
#include "platform/engine/game_object.h"
#include "platform/engine/ui/input_field.h"
#include "platform/engine/ui/text.h"
#include "platform/log/log.h"
#include "platform/value/value.h"

namespace game {

const char* AccountRequests::registrationFailureText(std::int32_t code) {
    switch (code) {
        case 4003:
            return "賬號長度太短";
        case 4004:
            return "賬號長度太長";
        case 4007:
            return "密碼長度太短";
        case 4008:
            return "密碼長度太長";
        case 4009:
            return "密碼存在非法字符";
        case 5002:
            return "信箱已經使用完畢";
        default:
            return nullptr;
    }
}

// False means nothing may be sent: the overlay the caller raised is already dealt with here, since
// no answer will come to lower it.
bool AccountRequests::selectServer() {
    GameCloudSetup* setup = owner_.setup();
    if (setup == nullptr) {
        platform::log::warning("account request: the game has no cloud set up");
        owner_.LoadingAnim(false);
        return false;
    }
    setup->services().SelectServer(setup->settings().webApiHost,
                                   setup->settings().webApiScheme == "https");
    return true;
}

void AccountRequests::requestGuest() {
    owner_.LoadingAnim(true);
    if (selectServer()) {
        owner_.QuickUser();
    }
}

void AccountRequests::askForGuest() {
    GameCloudSetup* setup = owner_.setup();
    if (setup == nullptr) {
        return;
    }
    setup->services().ApplyNewUser(owner_.gguid, owner_.certificate,
                                   owner_.callback(&Dunvel::CB_GetSysAccount), {});
}

void AccountRequests::onGuest(std::int32_t code, const platform::Value& data) {
    if (code != 0) {
        platform::log::info("取得失敗，請確認gguid與憑證的正確");
        owner_.LoadingAnim(false);
        return;
    }
    // A field that holds no string becomes empty text, so the form is then emptied rather than
    // left with an older account.
    const std::string userId(data["userid"].tryString().value_or(""));
    Dunvel::setText(owner_.username, userId);
    Dunvel::setText(owner_.password, std::string(data["passwd"].tryString().value_or("")));
    platform::log::info("帳號:{}", userId);
    owner_.LoadingAnim(false);
}

void AccountRequests::requestRegistration() {
    owner_.LoadingAnim(true);
    if (selectServer()) {
        owner_.NewUser();
    }
}

void AccountRequests::askForRegistration() {
    GameCloudSetup* setup = owner_.setup();
    if (setup == nullptr) {
        return;
    }
    setup->services().ApplyNewUser(owner_.gguid, owner_.certificate, Dunvel::textOf(owner_.userID),
                                   Dunvel::textOf(owner_.passwordID), Dunvel::textOf(owner_.mail),
                                   owner_.callback(&Dunvel::CB_Regist), {});
}

void AccountRequests::onRegistered(std::int32_t code) {
    if (code == 0) {
        platform::log::info("註冊成功");
        Dunvel::show(owner_.註冊成功panel, true);
        // Copied before 清除註冊紀錄 empties the registration fields at the end; the login form is then
        // filled from the copies.
        owner_.帳號 = Dunvel::textOf(owner_.userID);
        owner_.密碼 = Dunvel::textOf(owner_.passwordID);
        Dunvel::show(owner_.登入panel, true);
        Dunvel::show(owner_.註冊panel, false);
        Dunvel::setText(owner_.username, owner_.帳號);
        Dunvel::setText(owner_.password, owner_.密碼);
        owner_.LoadingAnim(false);
        owner_.清除註冊紀錄();
        return;
    }
    platform::log::warning("Regist Failed - Error:{}", code);
    owner_.LoadingAnim(false);
    if (const char* reason = registrationFailureText(code);
        reason != nullptr && owner_.註冊失敗_text) {
        owner_.註冊失敗_text->setText(reason);
    }
    // The panel opens for every failure, whether or not the code has a text of its own.
    Dunvel::show(owner_.註冊失敗panel, true);
}

void AccountRequests::upgrade(const std::string& userID, const std::string& password,
                              const std::string& mail) {
    GameCloudSetup* setup = owner_.setup();
    if (setup == nullptr) {
        return;
    }
    // Goes out over the login's own connection, owner_.tg, which the two new-account requests do
    // without.
    setup->services().UpgradeUser(owner_.tg, userID, password, mail,
                                  owner_.callback(&Dunvel::CB_UpgardeSysAccount), {});
}

void AccountRequests::onUpgraded(std::int32_t code) {
    if (code == 0) {
        platform::log::info("帳號升級成功");
    } else {
        platform::log::warning("帳號升級失敗，錯誤代碼:{}", code);
    }
}

}  // namespace game
