/*
 * Runs two chains for Dunvel, which holds the connection, the scene and the flags used here. One
 * creates the scene, attaches its handlers, launches it and, once entered, may ask for the DP. The
 * other reads the store names; if the account has no instance yet it creates one and reads again.
 * That second chain reports its end through endLoad, except that a reconnection skips the read
 * altogether.
 */
#include "game/cloud/shared_scene.h"

#include <algorithm>
#include <utility>

#include "game/cloud/dunvel.h"
#include "game/cloud/game_cloud_setup.h"
#include "game/cloud/login_flow.h"
#include "game/cloud/login_loads.h"
#include "game/cloud/redemption_protocol.h"
#include "game/prizes/data_base.h"
#include "platform/log/log.h"
#include "platform/value/value.h"
#include "sdk/sdk.h"

namespace game {

void SharedScene::create() {
    if (!owner_.tg) {
        return;
    }
    auto scene = std::make_shared<cloud::CloudScene>(owner_.tg, owner_.scene_sguid);
    // The scene is stored and its handlers attached before Launch, so that the completion finds
    // its handler and onEntered recognises the scene as the current one.
    owner_.sn = scene;
    std::vector<platform::Subscription> handlers;
    handlers.push_back(scene->onCompletion.attach(owner_.callback(&Dunvel::CB_EnterScene)));
    handlers.push_back(scene->onMessageIn.attach(owner_.callback(&Dunvel::OnSceneMessageIn)));
    // The subscriptions have to outlive this call, so the login flow takes them over.
    owner_.loginFlow().keepSceneHandlers(std::move(handlers));
    scene->Launch();
}

void SharedScene::onEntered(std::int32_t code, cloud::CloudScene& scene) {
    // A late report from a scene that has since been replaced, or one arriving after the
    // connection is gone, must not touch the current state.
    if (owner_.sn.get() != &scene || !owner_.tg) {
        return;
    }
    if (code != 0) {
        platform::log::error("Enter Scene Failed");
        return;
    }
    platform::log::info("Enter Scene Successed - Sid:{}", scene.sid());
    if (owner_.setup() != nullptr) {
        owner_.setup()->messages().SendOnClose(*owner_.tg, kSceneExit, scene);
    }
    if (owner_.斷線重聯) {
        owner_.斷線重聯 = false;
        owner_.LoadingAnim(false);
    }
    if (owner_.可以接收DP資料) {
        askForDp();
    }
}

void SharedScene::askForDp() {
    // With the scene, connection or setup missing the request is dropped silently. For player 42
    // and user alice01 the text is "getDP@42%alice01".
    if (owner_.sn && owner_.tg && owner_.setup() != nullptr) {
        owner_.setup()->messages().Send(*owner_.sn,
                                        askForDpText(owner_.tg->poid(), owner_.tg->gameUserid()));
    }
}

void SharedScene::readStoreNames() {
    // No load is ended on this path, since a reconnection starts no read.
    if (owner_.斷線重聯) {
        return;
    }
    CloudServices* services = owner_.servicesFor("讀取商家店名");
    // Without services no answer would ever come, so the load is ended as failed right here.
    if (services == nullptr) {
        owner_.endLoad(LoginLoad::storeNames, false);
        return;
    }
    services->GetItemInstance(owner_.tg, owner_.Key_iguid, owner_.callback(&Dunvel::商家店名), {});
}

void SharedScene::onStoreNames(std::int32_t code, const platform::Value& data) {
    const platform::Value* found = nullptr;
    switch (instance_.onRead(code, data, found)) {
        case AccountInstance::Read::failed:
            owner_.endLoad(LoginLoad::storeNames, false);
            return;
        case AccountInstance::Read::create:
            owner_.New商家店名Instance();
            return;
        case AccountInstance::Read::found:
            break;
    }
    // Only the found case gets this far; the other two return first, which keeps this dereference
    // valid.
    const platform::Value& record = *found;
    owner_.StoreID = std::string(record["id"].tryString().value_or(""));
    if (DataBase* catalog = DataBase::instance) {
        if (const platform::Table* attributes = record["attr"].tryTable()) {
            for (const auto& [name, entry] : *attributes) {
                // The entry's own "name" wins; the attribute's key stands in when that is missing
                // or not text.
                const std::string store(entry["name"].tryString().value_or(name));
                auto& names = catalog->店家名稱;
                // A second login in the same run reads the same list again.
                if (std::find(names.begin(), names.end(), store) == names.end()) {
                    names.push_back(store);
                }
            }
        }
    }
    // Also reached when there is no catalog or the record has no attributes: an empty list counts
    // as a finished load.
    owner_.endLoad(LoginLoad::storeNames, true);
}

void SharedScene::createStoreNames() {
    CloudServices* services = owner_.servicesFor("New商家店名Instance");
    if (services == nullptr) {
        owner_.endLoad(LoginLoad::storeNames, false);
        return;
    }
    // The instance is told before the request goes out, so its state is set by the time onCreated
    // judges the answer.
    instance_.creating();
    services->NewItemInstance(owner_.tg, owner_.Key_iguid,
                              owner_.callback(&Dunvel::CB_New商家店名Instance), {});
}

void SharedScene::onStoreNamesCreated(std::int32_t code) {
    if (!instance_.onCreated(code)) {
        owner_.endLoad(LoginLoad::storeNames, false);
        return;
    }
    platform::log::info("第一次進入遊戲，以實例化玩家能力值");
    // Reading again sends a new instance down the same path as an existing one; the load is ended
    // by that read, not here.
    owner_.讀取商家店名();
    platform::log::info("初次登入關卡進行儲存");
}

}  // namespace game
