/*
 * Carries the store-key login through its asynchronous steps: start() requests the instance,
 * onLoaded() compares its keys or asks Dunvel for a new instance, and onCreated() has the load run
 * again. instance_ judges each reply and so picks the path. Every path that stops goes through
 * end(), which records the outcome and lowers the busy overlay; a new exit must do the same, or
 * the screen stays busy.
 */
#include "game/cloud/merchant_key_login.h"

#include <utility>

#include "game/cloud/dunvel.h"
#include "game/cloud/game_cloud_setup.h"
#include "game/cloud/redemption_messages.h"
#include "game/cloud/redemption_protocol.h"
#include "game/prizes/data_base.h"
#include "platform/engine/ui/text.h"
#include "platform/log/log.h"
#include "platform/value/value.h"

namespace game {

void MerchantKeyLogin::end(Outcome outcome) {
    outcome_ = outcome;
    owner_.LoadingAnim(false);
}

void MerchantKeyLogin::start() {
    CloudServices* services = owner_.servicesFor("GetKeyInstance");
    if (services == nullptr) {
        end(Outcome::failed);
        return;
    }
    outcome_ = Outcome::running;
    services->GetItemInstance(owner_.tg, owner_.Key_iguid,
                              owner_.callback(&Dunvel::Key_GetItemInstance), {});
}

void MerchantKeyLogin::onLoaded(std::int32_t code, const platform::Value& data) {
    const platform::Value* found = nullptr;
    switch (instance_.onRead(code, data, found)) {
        case AccountInstance::Read::failed:
            end(Outcome::failed);
            return;
        case AccountInstance::Read::create:
            owner_.NewKeyInstance();
            return;
        case AccountInstance::Read::found:
            break;
    }
    const platform::Value& record = *found;
    owner_.StoreID = std::string(record["id"].tryString().value_or(""));
    const std::string& key = owner_.金鑰;
    const platform::Table* attributes = record["attr"].tryTable();
    // The empty key has to be refused before the loop: an entry without a text value reads as ""
    // there and would equal it.
    if (key.empty() || attributes == nullptr) {
        end(Outcome::noMatch);
        return;
    }
    for (const auto& [name, entry] : *attributes) {
        if (entry["value"].tryString().value_or("") != key) {
            continue;
        }
        // An entry without a name of its own goes by its attribute's name.
        const std::string store(entry["name"].tryString().value_or(name));
        platform::log::info("金鑰登入成功:{}", store);
        end(Outcome::matched);
        Dunvel::show(owner_.金鑰登入成功panel, true);
        // Takes the place of both lists when there is no DataBase: the login still completes, with
        // no prizes to announce or give.
        PrizeList none;
        DataBase* catalog = DataBase::instance;
        owner_.merchantRedemption().becomeMerchant(store, parsePoid(owner_.Poid).value_or(0),
                                                   owner_.dp_poid,
                                                   catalog != nullptr ? catalog->獎品庫 : none,
                                                   catalog != nullptr ? catalog->商家獎品庫 : none);
        if (owner_.商家Text) {
            owner_.商家Text->setText(store);
        }
        return;
    }
    platform::log::info("金鑰登入: the key matches no store");
    end(Outcome::noMatch);
}

void MerchantKeyLogin::create() {
    CloudServices* services = owner_.servicesFor("NewKeyInstance");
    if (services == nullptr) {
        end(Outcome::failed);
        return;
    }
    instance_.creating();
    services->NewItemInstance(owner_.tg, owner_.Key_iguid,
                              owner_.callback(&Dunvel::CB_NewKeyInstance), {});
}

void MerchantKeyLogin::onCreated(std::int32_t code) {
    if (!instance_.onCreated(code)) {
        end(Outcome::failed);
        return;
    }
    platform::log::info("第一次進入遊戲，以實例化玩家能力值");
    // The creation reply brings a code and no record, so the instance is read again, and the typed
    // key, still in Dunvel, is compared in onLoaded().
    owner_.GetKeyInstance();
    platform::log::info("初次登入關卡進行儲存");
}

}  // namespace game
