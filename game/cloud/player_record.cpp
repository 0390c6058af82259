/*
 * Brings the account's cloud record into the live game through a chain of asynchronous calls. load
 * requests the instance, and onLoaded either applies its attributes one by one or asks the owner
 * for a new instance, after which onCreated starts the read again. Each step of that chain either
 * starts the next one or ends LoginLoad::playerRecord, so the login gets a result on failure too.
 * onLoaded also fills owner_.itemID, which save and erase send to say which instance they mean, so
 * both need a finished load first.
 */
#include "game/cloud/player_record.h"

#include <utility>

#include "game/cloud/cloud_text.h"
#include "game/cloud/dunvel.h"
#include "game/cloud/game_cloud_setup.h"
#include "game/cloud/login_loads.h"
#include "game/prizes/data_base.h"
#include "game/progression/character_item.h"
#include "game/progression/game_manager.h"
#include "platform/clock/clock.h"
#include "platform/log/log.h"
#include "platform/prefs/preferences.h"
#include "platform/value/value.h"

namespace game {
namespace {

// These texts are the keys under which the flags are stored in the preferences; a changed key
// would no longer reach a flag stored earlier.
constexpr std::string_view kLotteryTutorial = "抽獎教學";
constexpr std::string_view kBattleTutorial = "戰鬥教學";

}  // namespace

void PlayerRecord::load() {
    CloudServices* services = owner_.servicesFor("GetItemInstance");
    if (services == nullptr) {
        // No request went out, so no callback will come to end the load; it has to end here.
        owner_.endLoad(LoginLoad::playerRecord, false);
        return;
    }
    services->GetItemInstance(owner_.tg, owner_.item_iguid,
                              owner_.callback(&Dunvel::CB_GetItemInstance), {});
}

void PlayerRecord::onLoaded(std::int32_t code, const platform::Value& data) {
    const platform::Value* found = nullptr;
    switch (instance_.onRead(code, data, found)) {
        case AccountInstance::Read::failed:
            owner_.endLoad(LoginLoad::playerRecord, false);
            return;
        case AccountInstance::Read::create:
            // The load stays open here: it ends when the new instance has been created and read
            // back, or when one of those steps fails.
            owner_.NewItemInstance();
            return;
        case AccountInstance::Read::found:
            break;
    }
    const platform::Value& record = *found;
    // A record without a text id leaves itemID empty instead of keeping the id of an earlier load.
    owner_.itemID = std::string(record["id"].tryString().value_or(""));
    if (const platform::Table* attributes = record["attr"].tryTable()) {
        for (const auto& [key, entry] : *attributes) {
            const auto name = entry["name"].tryString();
            const auto value = entry["value"].tryString();
            // An attribute lacking either text is passed over without a log line.
            if (!name || !value) {
                continue;
            }
            apply(std::string(*name), std::string(*value));
        }
    }
    // The load counts as successful even when attributes were skipped or the record had no
    // attribute table.
    owner_.endLoad(LoginLoad::playerRecord, true);
}

// The checks are independent, not a chain: "XP" with "120" sets xp to 120 and is then still
// compared with the unit names. Values are not queued, so one that arrives while GameManager or
// DataBase has no instance is dropped for that part.
void PlayerRecord::apply(const std::string& name, const std::string& value) {
    platform::log::info("{}:{}", name, value);
    const auto number = parseInt32(value);
    if (!number) {
        platform::log::warning("player record: '{}' is no decimal int32; skipped", name);
        return;
    }
    if (GameManager* manager = GameManager::instance) {
        if (name == "Level") {
            manager->PartOneCurrentLockOffLevel = *number;
        }
        if (name == "XP") {
            manager->xp = *number;
        }
        if (name == "胡蘿蔔") {
            manager->胡蘿蔔 = *number;
        }
        if (name == "CurrentStamina") {
            manager->CurrentStamina = *number;
            // The loaded stamina and the clock are set before the catch-up runs; in the other
            // order the loaded value would overwrite any stamina the catch-up had added.
            manager->timeNow = platform::clock::now();
            manager->後台體力回復計算();
        }
    }
    if (DataBase* catalog = DataBase::instance) {
        for (const auto& unit : catalog->characters) {
            if (unit == nullptr || unit->Name != name) {
                continue;
            }
            // The list only tells whether the name belongs to a unit; the level goes to the
            // dictionary's entry of that name, and a unit without one is left alone.
            if (auto found = catalog->角色字典.find(name); found != catalog->角色字典.end()) {
                found->second->Lv = *number;
                found->second->數值計算();
            }
        }
    }
}

void PlayerRecord::create() {
    CloudServices* services = owner_.servicesFor("NewItemInstance");
    if (services == nullptr) {
        owner_.endLoad(LoginLoad::playerRecord, false);
        return;
    }
    // Noted before the request goes out, so the creation is already on record when its callback
    // runs.
    instance_.creating();
    services->NewItemInstance(owner_.tg, owner_.item_iguid,
                              owner_.callback(&Dunvel::CB_NewItemInstance), {});
}

void PlayerRecord::onCreated(std::int32_t code) {
    if (!instance_.onCreated(code)) {
        owner_.endLoad(LoginLoad::playerRecord, false);
        return;
    }
    platform::log::info("第一次進入遊戲，以實例化玩家能力值");
    // The new instance is read back because onLoaded is what stores its id and ends the load,
    // which is still open at this point.
    owner_.GetItemInstance();
    // Both tutorials are shown again to a new player.
    platform::Preferences& preferences = owner_.setup()->preferences();
    preferences.setInt(kLotteryTutorial, 0);
    preferences.setInt(kBattleTutorial, 0);
    preferences.save();
    platform::log::info("初次登入關卡進行儲存");
}

// The value is sent unchecked: "12.5" would go out as it is, and apply would skip it at the next
// load. Live values are not touched here.
void PlayerRecord::save(const std::string& name, const std::string& value) {
    CloudServices* services = owner_.servicesFor("SetItemAttribute");
    if (services == nullptr) {
        return;
    }
    services->SetItemInstanceAttribute(owner_.tg, owner_.item_iguid, owner_.itemID, name, value,
                                       owner_.callback(&Dunvel::CB_SetItemAttribute),
                                       std::string("寫入成功"));
}

void PlayerRecord::onSaved(std::int32_t code, const std::string& token) {
    if (code != 0) {
        platform::log::warning("寫入物品失敗，錯誤代碼:{}", code);
        return;
    }
    platform::log::info("{}", token);
    owner_.LoadingAnim(false);
}

// Only the cloud instance is deleted; itemID and the live progression values stay as they are.
void PlayerRecord::erase() {
    CloudServices* services = owner_.servicesFor("DeleteItemInstance");
    if (services == nullptr) {
        return;
    }
    services->DeleteItemInstance(owner_.tg, owner_.item_iguid, owner_.itemID,
                                 owner_.callback(&Dunvel::CB_DeleteItemInstance),
                                 std::string("刪除成功"));
}

void PlayerRecord::onErased(std::int32_t code, const std::string& token) {
    if (code == 0) {
        platform::log::info("{}", token);
    } else {
        platform::log::warning("刪除物品失敗，錯誤代碼:{}", code);
    }
}

}  // namespace game
