/*
 * Opens the cloud connection, reacts to its reports and replaces it when it is lost. Each
 * connection is made in open(), which retires the old one, attaches the handlers and launches. The
 * report methods first drop whatever comes from a connection other than owner_.tg. A successful
 * completion counts and starts the loads, a successful launch creates the shared scene, and a lost
 * connection sets 斷線重聯, which makes the next completion load the player record alone.
 */
#include "game/cloud/login_flow.h"

#include "game/cloud/dunvel.h"
#include "game/cloud/game_cloud_setup.h"
#include "game/cloud/login_loads.h"
#include "game/cloud/shared_scene.h"
#include "game/progression/game_manager.h"
#include "platform/engine/engine.h"
#include "platform/engine/game_object.h"
#include "platform/engine/ui/input_field.h"
#include "platform/log/log.h"
#include "sdk/sdk.h"

namespace game {

void LoginFlow::login() {
    GameCloudSetup* setup = owner_.setup();
    if (setup == nullptr) {
        platform::log::warning("登入: the game has no cloud set up");
        return;
    }
    setup->services().SelectServer(setup->settings().webApiHost,
                                   setup->settings().webApiScheme == "https");
    // Shown before the launch: a launch refused at once reports its failure here, and
    // that report must be the one that hides it.
    owner_.LoadingAnim(true);
    connect(Dunvel::textOf(owner_.username), Dunvel::textOf(owner_.password));
}

void LoginFlow::connect(const std::string& username, const std::string& password) {
    owner_.EndConnection();
    open(username, password);
}

void LoginFlow::reconnect() {
    // The account comes from the form's fields as they stand now, not from the lost connection.
    open(Dunvel::textOf(owner_.username), Dunvel::textOf(owner_.password));
}

void LoginFlow::open(const std::string& username, const std::string& password) {
    if (owner_.setup() == nullptr) {
        platform::log::warning("登入: the game has no cloud set up");
        return;
    }
    // This must come before the new connection is stored, since retireConnection() moves out
    // whatever owner_.tg holds. Clearing the loads keeps one that the old connection left running
    // from holding pending() true.
    retireConnection();
    owner_.loads().clear();
    auto game =
        std::make_shared<cloud::CloudGame>(username, password, owner_.gguid, owner_.certificate);
    owner_.tg = game;
    // Both completion handlers see every completion, OnCompletion first.
    connectionHandlers_.push_back(
        game->onCompletion.attach(owner_.callback(&Dunvel::OnCompletion)));
    connectionHandlers_.push_back(game->onCompletion.attach(owner_.callback(&Dunvel::CloudLaunch)));
    connectionHandlers_.push_back(
        game->onPrivateMessageIn.attach(owner_.callback(&Dunvel::OnPrivateMessageIn)));
    connectionHandlers_.push_back(
        game->onStateChanged.attach(owner_.callback(&Dunvel::CloudStateChanged)));
    // Launched last, with the handlers attached and owner_.tg set, so that a report made during
    // the launch is heard and passes isCurrent().
    game->KelmLaunch();
}

void LoginFlow::retireConnection() {
    connectionHandlers_.clear();
    sceneHandlers_.clear();
    // Moving empties owner_.tg, so isCurrent() refuses the old connection from here on, and a
    // second call finds nothing to dispose.
    auto game = std::move(owner_.tg);
    auto scene = std::move(owner_.sn);
    if (game) {
        game->Dispose();
    }
    if (!game && !scene) {
        return;
    }
    // Released at the next turn: this may run inside one of the connection's reports.
    owner_.engine().post([game = std::move(game), scene = std::move(scene)]() mutable {
        // The scene is let go while the connection is still held.
        scene.reset();
        game.reset();
    });
}

void LoginFlow::keepSceneHandlers(std::vector<platform::Subscription> handlers) {
    sceneHandlers_ = std::move(handlers);
}

bool LoginFlow::isCurrent(const cloud::CloudGame& game) const {
    return owner_.tg.get() == &game;
}

void LoginFlow::onCompletion(std::int32_t code, cloud::CloudGame& game) {
    if (!isCurrent(game)) {
        return;
    }
    if (code != 0) {
        platform::log::warning("登入失敗，錯誤代碼：{}", code);
        Dunvel::show(owner_.LoginFailedPanel, true);
        owner_.LoadingAnim(false);
        return;
    }
    platform::log::info("登入成功");
    owner_.GetItemClassBtn();
    if (GameManager* manager = GameManager::instance) {
        manager->關卡紀錄內部載入();
    }
    owner_.LoadingAnim(true);
    // Every load is counted before the first starts, so that none can end the busy
    // overlay while another has yet to begin.
    const bool reconnecting = owner_.斷線重聯;
    LoginLoads& loads = owner_.loads();
    loads.begin(LoginLoad::playerRecord);
    // A reconnection keeps its prizes and store names, so one load is counted instead of three.
    // Counting the others without starting them would leave the overlay up.
    if (!reconnecting) {
        loads.begin(LoginLoad::prizes);
        loads.begin(LoginLoad::storeNames);
        owner_.GetIPrizeInstance();
    }
    Dunvel::show(owner_.登入panel, false);
    owner_.帳號 = Dunvel::textOf(owner_.username);
    owner_.密碼 = Dunvel::textOf(owner_.password);
    owner_.帳號內部儲存();
    owner_.Poid = std::to_string(game.poid());
    owner_.GetItemInstance();
    if (!reconnecting) {
        owner_.讀取商家店名();
    }
}

void LoginFlow::onLaunched(std::int32_t code, cloud::CloudGame& game) {
    if (!isCurrent(game)) {
        return;
    }
    if (code != 0) {
        platform::log::warning("Login Fail! Code : {}", code);
        if (code == cloud::CompletionCode::LocatorRequestFailed) {
            Dunvel::show(owner_.NoWifIPanel, true);
        }
        return;
    }
    platform::log::info("Login Success! My poid : {} NickName : {}", game.poid(), game.nickname());
    owner_.sharedScene().create();
}

void LoginFlow::onStateChanged(std::int32_t state, std::int32_t code, cloud::CloudGame& game) {
    static_cast<void>(code);
    if (!isCurrent(game)) {
        return;
    }
    if (state <= cloud::StateCode::LastLoginProgress) {
        // reconnect() does not raise the busy overlay as login() does, so it is raised here.
        if (owner_.斷線重聯) {
            owner_.LoadingAnim(true);
        }
        platform::log::info("連線進度:{}", state);
        return;
    }
    // States between the last login step and SendsDropped need no action. From SendsDropped up
    // they are logged, and ConnectionLost alone goes on to reconnect.
    if (state < cloud::StateCode::SendsDropped) {
        return;
    }
    platform::log::info("斷開連線:{}", state);
    if (state != cloud::StateCode::ConnectionLost) {
        return;
    }
    owner_.GetDP = false;
    // Set before the new connection opens, because its completion reads the flag to skip loads. It
    // also stays set while the network is gone, which tells retryAfterNetworkLoss() to reconnect.
    owner_.斷線重聯 = true;
    if (owner_.setup() != nullptr && owner_.setup()->networkReachable()) {
        owner_.重新連線();
    } else {
        Dunvel::show(owner_.NoWifIPanel, true);
    }
}

void LoginFlow::retryAfterNetworkLoss() {
    if (owner_.setup() == nullptr || !owner_.setup()->networkReachable()) {
        return;
    }
    Dunvel::show(owner_.NoWifIPanel, false);
    owner_.帳號內部載入();
    // The notice also appears when a launch fails with LocatorRequestFailed; no connection was
    // lost then, so the automatic login runs instead.
    if (owner_.斷線重聯) {
        owner_.重新連線();
    } else {
        owner_.自動登入();
    }
}

}  // namespace game
