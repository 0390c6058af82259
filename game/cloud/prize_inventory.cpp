/*
 * Builds the prize catalog and the bag from the account's cloud inventory, then adds the draw
 * weights. The login path runs from load through onLoaded and replaceLoadedPrizes to the
 * probability request, and onProbabilities ends LoginLoad::prizes; a missing instance is first
 * created and read back. The weights have to come last because they are matched by name against
 * the prizes already in 獎品庫. Saves run apart from that path, use the PrizeID stored by onLoaded,
 * and are tracked by a counter and the result of the latest answer.
 */
#include "game/cloud/prize_inventory.h"

#include <algorithm>
#include <map>
#include <utility>

#include "game/cloud/cloud_text.h"
#include "game/cloud/dunvel.h"
#include "game/cloud/game_cloud_setup.h"
#include "game/cloud/login_loads.h"
#include "game/cloud/shared_scene.h"
#include "game/prizes/data_base.h"
#include "game/prizes/prize_item.h"
#include "game/progression/game_manager.h"
#include "platform/log/log.h"
#include "platform/value/value.h"
#include "sdk/sdk.h"

namespace game {

// A count of 2, a stock of 5 and store "A" give "2@5@A", the form readPrize takes apart again, so
// the store name must not contain "@" itself.
std::string inventoryValue(std::int32_t count, std::int32_t stock, std::string_view store) {
    return std::to_string(count) + "@" + std::to_string(stock) + "@" + std::string(store);
}

std::shared_ptr<PrizeItem> readPrize(const std::string& name, const std::string& value,
                                     const std::shared_ptr<PrizeItem>& prizeTemplate) {
    const auto fields = splitAt(value);
    // Fields after the third are ignored; "3@10@A" gives 數量 3, Quantity 10 and storeName "A".
    if (fields.size() < 3) {
        platform::log::warning("prize inventory: '{}' has fewer than three fields; skipped", name);
        return nullptr;
    }
    const auto count = parseInt32(fields[0]);
    const auto stock = parseInt32(fields[1]);
    if (!count || !stock) {
        platform::log::warning("prize inventory: the numbers of '{}' are no decimal int32; skipped",
                               name);
        return nullptr;
    }
    // Each prize is its own copy, so the shared template is never changed. Fields not set below
    // keep the template's values, or the defaults when there is no template.
    auto prize =
        prizeTemplate ? std::make_shared<PrizeItem>(*prizeTemplate) : std::make_shared<PrizeItem>();
    prize->prizeString = name;
    prize->數量 = *count;
    prize->Quantity = *stock;
    prize->storeName = fields[2];
    return prize;
}

// The new library and dictionary are built aside because the old dictionary is still needed to
// find the records to reuse; the catalog is switched over once both are complete.
void replaceLoadedPrizes(DataBase& catalog, GameManager* manager,
                         const std::vector<std::shared_ptr<PrizeItem>>& loaded) {
    std::vector<std::shared_ptr<PrizeItem>> library;
    std::map<std::string, std::shared_ptr<PrizeItem>> dictionary;
    for (const auto& prize : loaded) {
        std::shared_ptr<PrizeItem> kept = prize;
        // The contents are copied into the existing object so that pointers held elsewhere stay
        // valid. The copy also resets the draw weights to the template's, which onProbabilities
        // replaces afterwards for the prizes it has a weight for.
        if (auto found = catalog.獎品字典.find(prize->prizeString);
            found != catalog.獎品字典.end() && found->second) {
            *found->second = *prize;
            kept = found->second;
        }
        library.push_back(kept);
        dictionary.emplace(kept->prizeString, kept);
    }
    // Prizes missing from the new load lose their catalog entry here; the objects live on only
    // while something else still holds them.
    catalog.獎品庫 = std::move(library);
    catalog.獎品字典 = std::move(dictionary);
    if (manager == nullptr) {
        return;
    }
    auto& bag = manager->獎品背包;
    // Entries the new dictionary lacks go first. erase returns the following iterator, which keeps
    // the walk valid while the map shrinks.
    for (auto it = bag.begin(); it != bag.end();) {
        it = catalog.獎品字典.contains(it->first) ? std::next(it) : bag.erase(it);
    }
    // The bag shares the catalog's objects, so a count lowered through the bag is also seen in the
    // catalog. With counts A = 2 and B = 0, both stay in the catalog but only A is in the bag.
    for (const auto& prize : catalog.獎品庫) {
        if (prize->數量 > 0) {
            bag[prize->prizeString] = prize;
        } else {
            bag.erase(prize->prizeString);
        }
    }
}

void PrizeInventory::load() {
    // After a reconnect nothing is read again, and the prizes in memory stay as they are.
    if (owner_.斷線重聯) {
        return;
    }
    CloudServices* services = owner_.servicesFor("GetIPrizeInstance");
    if (services == nullptr) {
        owner_.endLoad(LoginLoad::prizes, false);
        return;
    }
    services->GetItemInstance(owner_.tg, owner_.prize_iguid,
                              owner_.callback(&Dunvel::CB_GetPrizeInstance), {});
}

void PrizeInventory::onLoaded(std::int32_t code, const platform::Value& data) {
    const platform::Value* found = nullptr;
    switch (instance_.onRead(code, data, found)) {
        case AccountInstance::Read::failed:
            owner_.endLoad(LoginLoad::prizes, false);
            return;
        case AccountInstance::Read::create:
            owner_.NewPrizeInstance();
            return;
        case AccountInstance::Read::found:
            break;
    }
    const platform::Value& record = *found;
    // save and erase send this id, so it has to be stored before either is of use.
    owner_.PrizeID = std::string(record["id"].tryString().value_or(""));
    DataBase* catalog = DataBase::instance;
    std::vector<std::shared_ptr<PrizeItem>> loaded;
    if (const platform::Table* attributes = record["attr"].tryTable()) {
        for (const auto& [key, entry] : *attributes) {
            const auto name = entry["name"].tryString();
            const auto value = entry["value"].tryString();
            if (!name || !value) {
                continue;
            }
            platform::log::info("{}", *value);
            // Without a catalog there is no template; the entries are still parsed and logged, but
            // the result is dropped below.
            if (auto prize = readPrize(std::string(*name), std::string(*value),
                                       catalog != nullptr ? catalog->prizeItemPerfab : nullptr)) {
                loaded.push_back(std::move(prize));
            }
        }
    }
    // This also runs for an empty list: a record without readable prizes empties the catalog and
    // the bag.
    if (catalog != nullptr) {
        replaceLoadedPrizes(*catalog, GameManager::instance, loaded);
    }
    // The prize load is still open; it ends with the answer to this request.
    owner_.GetIPrize機率();
}

void PrizeInventory::create() {
    CloudServices* services = owner_.servicesFor("NewPrizeInstance");
    if (services == nullptr) {
        owner_.endLoad(LoginLoad::prizes, false);
        return;
    }
    instance_.creating();
    services->NewItemInstance(owner_.tg, owner_.prize_iguid,
                              owner_.callback(&Dunvel::CB_NewPrizeInstance), {});
}

void PrizeInventory::onCreated(std::int32_t code) {
    if (!instance_.onCreated(code)) {
        owner_.endLoad(LoginLoad::prizes, false);
        return;
    }
    platform::log::info("第一次進入遊戲，以實例化玩家能力值");
    // The created instance goes through onLoaded like an existing one, which stores its id and
    // moves on to the weights.
    owner_.GetIPrizeInstance();
    platform::log::info("初次登入關卡進行儲存");
}

void PrizeInventory::loadProbabilities() {
    CloudServices* services = owner_.servicesFor("GetIPrize機率");
    if (services == nullptr) {
        owner_.endLoad(LoginLoad::prizes, false);
        return;
    }
    // This reads the item class, not an account's instance, so the weights do not depend on who is
    // logged in.
    services->GetItemClass(owner_.tg, owner_.prize機率_iguid,
                           owner_.callback(&Dunvel::CB_GetPrize機率Class), {});
}

void PrizeInventory::onProbabilities(std::int32_t code, const platform::Value& data) {
    if (code != 0) {
        platform::log::warning("取得資料失敗，錯誤代碼::{}", code);
        owner_.endLoad(LoginLoad::prizes, false);
        return;
    }
    const platform::List* records = data.tryList();
    // Only the first record counts. Its attributes map a name straight to its value, unlike an
    // instance's, where each entry holds "name" and "value". An empty list or a missing table
    // gives nullptr: the weights then stay as they are and the load still succeeds.
    const platform::Table* weights =
        records != nullptr && !records->empty() ? records->front()["attr"].tryTable() : nullptr;
    if (weights != nullptr && DataBase::instance != nullptr) {
        for (const auto& [name, value] : *weights) {
            const auto text = value.tryString();
            // A value that is not text and a text that is no weight both end up as nullopt and are
            // skipped alike.
            const auto weight = text ? parseWeight(*text) : std::nullopt;
            if (!weight) {
                platform::log::warning(
                    "prize probabilities: the weight of '{}' is no number; "
                    "skipped",
                    name);
                continue;
            }
            for (const auto& prize : DataBase::instance->獎品庫) {
                if (prize->prizeString == name) {
                    // Both fields start from the loaded weight, so none of the template's remains
                    // in either.
                    prize->Bake抽獎機率 = *weight;
                    prize->抽獎機率 = prize->Bake抽獎機率;
                }
            }
        }
    }
    // Set before the DP is asked, so the flag is already on when an answer arrives. A failed load
    // returns earlier and never asks.
    owner_.可以接收DP資料 = true;
    owner_.sharedScene().askForDp();
    owner_.endLoad(LoginLoad::prizes, true);
}

// names and values belong together by position: the first value is for the first name.
void PrizeInventory::save(const std::vector<std::string>& names,
                          const std::vector<std::string>& values) {
    CloudServices* services = owner_.servicesFor("SetPrizeAttribute");
    if (services == nullptr) {
        return;
    }
    // Counted only once the services are known to exist, because a save that is not sent gets no
    // onSaved to count it down again.
    ++savesPending_;
    services->SetItemInstanceAttribute(owner_.tg, owner_.prize_iguid, owner_.PrizeID, names, values,
                                       owner_.callback(&Dunvel::CB_SetPrizeAttribute),
                                       std::string("寫入成功"));
}

void PrizeInventory::onSaved(std::int32_t code, const std::string& token) {
    // The floor of 0 keeps an answer without a counted save from making the number negative.
    savesPending_ = std::max(0, savesPending_ - 1);
    // Holds the latest answer only: a failure followed by a success reads as false.
    lastSaveFailed_ = code != 0;
    if (code != 0) {
        platform::log::warning("寫入物品失敗，錯誤代碼:{}", code);
        return;
    }
    platform::log::info("{}", token);
    owner_.LoadingAnim(false);
    if (owner_.更改獎品數量) {
        Dunvel::show(owner_.更改成功panel, true);
        // Cleared once the panel is shown, so later saves, such as those after a redemption, do
        // not open it again.
        owner_.更改獎品數量 = false;
    }
}

void PrizeInventory::erase() {
    CloudServices* services = owner_.servicesFor("DeletePrizeInstance");
    if (services == nullptr) {
        return;
    }
    // Only the cloud instance goes; the catalog, the bag and PrizeID are left unchanged.
    services->DeleteItemInstance(owner_.tg, owner_.prize_iguid, owner_.PrizeID,
                                 owner_.callback(&Dunvel::CB_DeletePrizeInstance),
                                 std::string("刪除成功"));
}

void PrizeInventory::onErased(std::int32_t code, const std::string& token) {
    if (code == 0) {
        platform::log::info("{}", token);
    } else {
        platform::log::warning("刪除物品失敗，錯誤代碼:{}", code);
    }
}

}  // namespace game
