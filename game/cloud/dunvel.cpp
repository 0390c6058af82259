/*
 * Joins the game's screens and the cloud SDK's callbacks to the flows that do the work. A button
 * or another part of the game calls a method here, which hands over to a flow such as record_ or
 * prizes_; the service's answer comes back through a callback method that unwraps its data and
 * passes it to the same flow. The methods share the connection tg, the cloud setup, which is null
 * when the game runs offline, and the loads under way, which hold the busy overlay up.
 * EndConnection clears what one login left before the next.
 */
#include "game/cloud/dunvel.h"

// How this file is organised: the component's life, the busy overlay and the loads of
// a login, then each operation in the order of the header, most of them handing over
// to their flow.

#include <any>

#include "game/cloud/account_requests.h"
#include "game/cloud/battle_time.h"
#include "game/cloud/cloud_text.h"
#include "game/cloud/game_cloud_setup.h"
#include "game/cloud/login_flow.h"
#include "game/cloud/login_loads.h"
#include "game/cloud/merchant_key_login.h"
#include "game/cloud/player_record.h"
#include "game/cloud/prize_inventory.h"
#include "game/cloud/redemption_messages.h"
#include "game/cloud/remembered_account.h"
#include "game/cloud/shared_scene.h"
#include "game/cloud/version_check.h"
#include "game/prizes/data_base.h"
#include "game/prizes/merchant_adjust_manager.h"
#include "game/prizes/trade_relay.h"
#include "game/progression/exit_time.h"
#include "game/progression/game_manager.h"
#include "platform/clock/clock.h"
#include "platform/engine/data/fields.h"
#include "platform/engine/device/device.h"
#include "platform/engine/engine.h"
#include "platform/engine/game_object.h"
#include "platform/engine/single_instance.h"
#include "platform/engine/ui/image.h"
#include "platform/engine/ui/input_field.h"
#include "platform/engine/ui/text.h"
#include "platform/log/log.h"
#include "platform/value/value.h"

namespace game {
namespace {

constexpr int kHomeScene = 1;

// The data a service call handed over; an absent value for anything else.
const platform::Value& valueOf(const std::any& data) {
    // Static, so the reference returned for a missing value outlives the call. Otherwise the
    // reference points into the caller's std::any and is good only as long as that lives.
    static const platform::Value absent;
    // The pointer form of any_cast gives nullptr for an empty std::any or another type, where the
    // reference form would throw.
    const auto* value = std::any_cast<platform::Value>(&data);
    return value != nullptr ? *value : absent;
}

// Reads back the text a request sent along as its token; a token that holds no std::string, such
// as the {} some requests pass, gives an empty text.
std::string tokenText(const platform::Token& token) {
    const auto* text = std::any_cast<std::string>(&token);
    return text != nullptr ? *text : std::string();
}

}  // namespace

// The flows that take *this get it while the component is still being built, so their constructors
// may keep the reference but must not count on anything onCreate sets, such as setup_ or the ids.
Dunvel::Dunvel()
    : loads_(std::make_unique<LoginLoads>()),
      login_(std::make_unique<LoginFlow>(*this)),
      accounts_(std::make_unique<AccountRequests>(*this)),
      record_(std::make_unique<PlayerRecord>(*this)),
      prizes_(std::make_unique<PrizeInventory>(*this)),
      scene_(std::make_unique<SharedScene>(*this)),
      keyLogin_(std::make_unique<MerchantKeyLogin>(*this)),
      messages_(std::make_unique<RedemptionMessages>(*this)) {}

// Defined here, where the flows' headers are included, because unique_ptr needs the complete type
// to delete what it owns.
Dunvel::~Dunvel() = default;

// ---- the component's life ----

void Dunvel::onCreate() {
    // A component that does not get the claim stops before it reads the setup or registers for
    // saves; onStart and onDestroy compare instance with this for the same reason.
    if (!platform::engine::claimSingleInstance(instance, *this)) {
        return;
    }
    setup_ = GameCloudSetup::find(engine());
    if (setup_ == nullptr) {
        platform::log::warning("Dunvel: the game has no cloud set up; it runs offline");
        return;
    }
    const GameSettings& settings = setup_->settings();
    版本gguid = settings.版本gguid;
    gguid = settings.gguid;
    item_iguid = settings.item_iguid;
    prize_iguid = settings.prize_iguid;
    scene_sguid = settings.scene_sguid;
    Key_iguid = settings.Key_iguid;
    prize機率_iguid = settings.prize機率_iguid;
    certificate = settings.certificate;
    // Made last, once the settings are in place, and just for the claimed instance with a cloud;
    // onDestroy drops it before the claim is released.
    savesRegistration_ = std::make_unique<ProgressionSavesRegistration>(*this);
}

void Dunvel::onStart() {
    if (instance != this) {
        return;
    }
    gameObject().keepAcrossLoads();
    if (setup_ == nullptr) {
        show(登入panel, false);  // nothing to log in to
        return;
    }
    // Checked before the form is filled, so without a network no automatic login is tried and the
    // panel is all the player gets.
    if (!setup_->networkReachable()) {
        show(NoWifIPanel, true);
        return;
    }
    // The order matters: 自動登入 looks at the username field, which this call fills from the
    // remembered account.
    帳號內部載入();
    自動登入();
}

void Dunvel::onDestroy() {
    // A duplicate skips this part: the connection and the registration belong to the claimed
    // instance and must survive the duplicate's end.
    if (instance == this) {
        login_->retireConnection();
        savesRegistration_.reset();
    }
    platform::engine::releaseSingleInstance(instance, *this);
}

// A reference that leads to no object is passed over, so callers need no check of their own for a
// panel the scene leaves out.
void Dunvel::show(const Ref<GameObject>& panel, bool shown) {
    if (GameObject* object = panel.get()) {
        object->setActive(shown);
    }
}

std::string Dunvel::textOf(const Ref<InputField>& field) {
    return field ? field->text() : std::string();
}

void Dunvel::setText(const Ref<InputField>& field, const std::string& text) {
    if (field) {
        field->setText(text);
    }
}

// ---- the busy overlay and the loads of a login ----

void Dunvel::setOverlay(bool shown) {
    show(LoadingblockPanel, shown);
}

// The overlay's own active flag is the state; no separate flag is kept. Without an overlay the
// answer is false, even during a request.
bool Dunvel::busy() const {
    const GameObject* overlay = LoadingblockPanel.get();
    return overlay != nullptr && overlay->activeSelf();
}

void Dunvel::LoadingAnim(bool play) {
    // While loads of the login are under way their last one decides.
    if (!play && loads_->pending()) {
        return;
    }
    setOverlay(play);
}

// Takes one load's result. While end() answers false nothing is shown; once it answers true the
// overlay goes down and the failures are reported together, in one log line and one panel.
void Dunvel::endLoad(LoginLoad load, bool succeeded) {
    if (!loads_->end(load, succeeded)) {
        return;
    }
    setOverlay(false);
    const auto failed = loads_->failed();
    if (failed.empty()) {
        return;
    }
    std::string names;
    for (LoginLoad each : failed) {
        // The separator goes before each name but the first, so two failures read "a, b" and a
        // single one just "a".
        names += (names.empty() ? "" : ", ") + std::string(loginLoadName(each));
    }
    platform::log::warning("login: loading failed: {}", names);
    show(LoadFailedPanel, true);
}

// Starts again just the loads that failed. The panel closes in any case, but without a failure or
// a connection nothing is begun, since the loads run over tg.
void Dunvel::RetryLoads() {
    const auto failed = loads_->failed();
    show(LoadFailedPanel, false);
    if (failed.empty() || !tg) {
        return;
    }
    setOverlay(true);
    // Begins them all before the first request goes out. Were each begun just before its own
    // request, one that ended at once could pass for the last and lower the overlay with others
    // still to start.
    for (LoginLoad load : failed) {
        loads_->begin(load);
    }
    for (LoginLoad load : failed) {
        switch (load) {
            case LoginLoad::playerRecord:
                GetItemInstance();
                break;
            case LoginLoad::prizes:
                GetIPrizeInstance();
                break;
            case LoginLoad::storeNames:
                讀取商家店名();
                break;
        }
    }
}

// The guard for calls that need a login: a result other than nullptr means that both the setup and
// tg are there. The text in what opens the warning, so the log tells which operation was dropped.
CloudServices* Dunvel::servicesFor(const char* what) {
    if (setup_ == nullptr) {
        platform::log::warning("{}: the game has no cloud set up", what);
        return nullptr;
    }
    if (!tg) {
        platform::log::warning("{}: not logged in", what);
        return nullptr;
    }
    return &setup_->services();
}

// The connection is retired first, then the state it fed is cleared: ids, flags, both sides of a
// redemption and the merchant's stock. Anything new that a login fills belongs here too, or the
// next account would start with it.
void Dunvel::EndConnection() {
    login_->retireConnection();
    loads_->clear();
    itemID.clear();
    PrizeID.clear();
    StoreID.clear();
    Poid.clear();
    斷線重聯 = false;
    可以接收DP資料 = false;
    GetDP = false;
    // What a merchant or a redemption of the previous login left must not act on the
    // next one.
    金鑰.clear();
    更改獎品數量 = false;
    keyLogin_->reset();
    messages_->player().reset();
    messages_->merchant().reset();
    if (交易傳遞* panel = 商家接收兌換.get()) {
        show(panel->交易panel, false);
    }
    // Just the merchant's own list is emptied; the full catalog 獎品庫, from which 讀取商家獎勵 builds it,
    // stays.
    if (DataBase* catalog = DataBase::instance) {
        catalog->商家獎品庫.clear();
    }
}

// ---- the component and the login form ----

void Dunvel::帳號內部載入() {
    if (setup_ == nullptr) {
        return;
    }
    // Fills the two form fields and nothing else; 帳號 and 密碼 are left as they are.
    const auto account = RememberedAccount(setup_->preferences(), setup_->secrets()).load();
    setText(username, account.userId);
    setText(password, account.password);
}

void Dunvel::帳號內部儲存() {
    if (setup_ == nullptr) {
        return;
    }
    // Saves what the form holds at this moment, so it must run before 清除登入紀錄 empties the fields.
    RememberedAccount(setup_->preferences(), setup_->secrets())
        .save(textOf(username), textOf(password));
}

void Dunvel::帳號刪除() {
    if (setup_ == nullptr) {
        return;
    }
    RememberedAccount(setup_->preferences(), setup_->secrets()).forget();
}

void Dunvel::自動登入() {
    // With no remembered account the field is empty and the player stays at the login form. The
    // password is not looked at here.
    if (username && !username->text().empty()) {
        登入();
    }
}

void Dunvel::登入() {
    login_->login();
}

void Dunvel::LoginBtnClick(const std::string& user, const std::string& pass) {
    login_->connect(user, pass);
}

void Dunvel::重新連線() {
    login_->reconnect();
}

void Dunvel::斷WiFi重新連線() {
    login_->retryAfterNetworkLoss();
}

void Dunvel::遊客登入() {
    accounts_->requestGuest();
}

void Dunvel::QuickUser() {
    accounts_->askForGuest();
}

void Dunvel::註冊() {
    accounts_->requestRegistration();
}

void Dunvel::NewUser() {
    accounts_->askForRegistration();
}

void Dunvel::UpgardeSysAccount(const std::string& newUserID, const std::string& newPassword,
                               const std::string& newMail) {
    accounts_->upgrade(newUserID, newPassword, newMail);
}

void Dunvel::清除登入紀錄() {
    setText(username, "");
    setText(password, "");
}

void Dunvel::清除註冊紀錄() {
    setText(userID, "");
    setText(passwordID, "");
    setText(mail, "");
}

void Dunvel::GetItemClassBtn() {
    if (CloudServices* services = servicesFor("GetItemClassBtn")) {
        services->GetItemClass(tg, 版本gguid, callback(&Dunvel::CB_GetItemClass), {});
    }
}

void Dunvel::NoDP() {
    // 強制初始 allows one return to the home scene: it is cleared after the load is asked for, so a
    // second call does nothing until it is set again.
    if (!強制初始) {
        return;
    }
    engine().loadScene(kHomeScene);
    強制初始 = false;
}

// This and the next two pass the connection's events on unchanged; what a code or a state means is
// decided in login_ alone.
void Dunvel::OnCompletion(std::int32_t code, cloud::CloudGame& game) {
    login_->onCompletion(code, game);
}

void Dunvel::CloudLaunch(std::int32_t code, cloud::CloudGame& game) {
    login_->onLaunched(code, game);
}

void Dunvel::CloudStateChanged(std::int32_t state, std::int32_t code, cloud::CloudGame& game) {
    login_->onStateChanged(state, code, game);
}

void Dunvel::CB_GetSysAccount(std::int32_t code, std::any data, platform::Token) {
    accounts_->onGuest(code, valueOf(data));
}

void Dunvel::CB_Regist(std::int32_t code, platform::Token) {
    accounts_->onRegistered(code);
}

void Dunvel::CB_UpgardeSysAccount(std::int32_t code, platform::Token) {
    accounts_->onUpgraded(code);
}

void Dunvel::CB_GetItemClass(std::int32_t code, std::any data, platform::Token) {
    // A failed read of the version class shows no notice and does not hold the player up.
    if (code != 0) {
        return;
    }
    // The two notices are independent, so both panels can open from one answer. The maintenance
    // panel also opens when there is no label to carry its text.
    const VersionNotices notices = checkVersionClass(valueOf(data), 版本號);
    if (notices.versionBehind) {
        show(版本落後_Panel, true);
    }
    if (notices.maintenanceText) {
        if (遊戲維修_text) {
            遊戲維修_text->setText(*notices.maintenanceText);
        }
        show(遊戲維修_Panel, true);
    }
}

// ---- the player record ----

void Dunvel::GetItemInstance() {
    record_->load();
}

void Dunvel::NewItemInstance() {
    record_->create();
}

void Dunvel::SetItemAttribute(const std::string& ItemName, const std::string& ItemValue) {
    record_->save(ItemName, ItemValue);
}

// Attributes are saved as text, so a stamina of 30 goes out as "30". Without a GameManager there
// is no value to save and nothing is sent.
void Dunvel::儲存體力() {
    if (const GameManager* manager = GameManager::instance) {
        SetItemAttribute("CurrentStamina", std::to_string(manager->CurrentStamina));
    }
}

void Dunvel::儲存level(const std::string& levelNumber) {
    SetItemAttribute("Level", levelNumber);
}

void Dunvel::儲存XP(const std::string& XpNumber) {
    SetItemAttribute("XP", XpNumber);
}

void Dunvel::儲存胡蘿蔔() {
    if (const GameManager* manager = GameManager::instance) {
        SetItemAttribute("胡蘿蔔", std::to_string(manager->胡蘿蔔));
    }
}

void Dunvel::儲存角色資料(const std::string& CharacterName, const std::string& Lv) {
    SetItemAttribute(CharacterName, Lv);
}

// The exit time goes to the device's preferences, not to the cloud record, so it needs the setup
// but no login.
void Dunvel::儲存時間() {
    if (setup_ != nullptr) {
        storeExitTime(setup_->preferences(), platform::clock::now());
    }
}

void Dunvel::DeleteItemInstance() {
    record_->erase();
}

// Wider than its name: it asks for both the player record and the prize inventory to be erased,
// not just the level.
void Dunvel::刪除level() {
    DeleteItemInstance();
    DeletePrizeInstance();
}

void Dunvel::CB_GetItemInstance(std::int32_t code, std::any data, platform::Token) {
    record_->onLoaded(code, valueOf(data));
}

void Dunvel::CB_NewItemInstance(std::int32_t code, std::any, platform::Token) {
    record_->onCreated(code);
}

// The token brings back the text that was sent along with the save, so that record_ can tell which
// save this code answers.
void Dunvel::CB_SetItemAttribute(std::int32_t code, platform::Token token) {
    record_->onSaved(code, tokenText(token));
}

void Dunvel::CB_DeleteItemInstance(std::int32_t code, platform::Token token) {
    record_->onErased(code, tokenText(token));
}

// ---- the prizes ----

void Dunvel::GetIPrizeInstance() {
    prizes_->load();
}

void Dunvel::NewPrizeInstance() {
    prizes_->create();
}

void Dunvel::GetIPrize機率() {
    prizes_->loadProbabilities();
}

void Dunvel::SetPrizeAttribute(const std::vector<std::string>& PrizeName,
                               const std::vector<std::string>& PrizeValue) {
    prizes_->save(PrizeName, PrizeValue);
}

void Dunvel::SetPrizeAttribute單個(const std::string& PrizeName, const std::string& PrizeValue) {
    // A single prize goes as two lists of one, so that single and grouped saves take the same path
    // through prizes_.
    prizes_->save({PrizeName}, {PrizeValue});
}

void Dunvel::儲存獎勵數量(const std::vector<std::string>& PrizeName,
                          const std::vector<std::string>& Quantity) {
    SetPrizeAttribute(PrizeName, Quantity);
}

void Dunvel::儲存獎勵數量單個(const std::string& Name, const std::string& Quantity) {
    SetPrizeAttribute單個(Name, Quantity);
}

void Dunvel::DeletePrizeInstance() {
    prizes_->erase();
}

void Dunvel::SendPrize數量() {
    if (const DataBase* catalog = DataBase::instance) {
        // The stock announced is the merchant's list, not the whole catalog, and it is addressed
        // to dp_poid.
        messages_->merchant().announceStock(catalog->商家獎品庫, dp_poid);
    }
}

void Dunvel::CB_GetPrizeInstance(std::int32_t code, std::any data, platform::Token) {
    prizes_->onLoaded(code, valueOf(data));
}

void Dunvel::CB_NewPrizeInstance(std::int32_t code, std::any, platform::Token) {
    prizes_->onCreated(code);
}

void Dunvel::CB_GetPrize機率Class(std::int32_t code, std::any data, platform::Token) {
    prizes_->onProbabilities(code, valueOf(data));
}

void Dunvel::CB_SetPrizeAttribute(std::int32_t code, platform::Token token) {
    prizes_->onSaved(code, tokenText(token));
}

void Dunvel::CB_DeletePrizeInstance(std::int32_t code, platform::Token token) {
    prizes_->onErased(code, tokenText(token));
}

// ---- the store names, the shared scene, the messages ----

void Dunvel::讀取商家店名() {
    scene_->readStoreNames();
}

void Dunvel::商家店名(std::int32_t code, std::any data, platform::Token) {
    scene_->onStoreNames(code, valueOf(data));
}

void Dunvel::New商家店名Instance() {
    scene_->createStoreNames();
}

void Dunvel::CB_New商家店名Instance(std::int32_t code, std::any, platform::Token) {
    scene_->onStoreNamesCreated(code);
}

void Dunvel::EnterSceneBtn() {
    scene_->create();
}

void Dunvel::CB_EnterScene(std::int32_t code, cloud::CloudScene& scene) {
    scene_->onEntered(code, scene);
}

void Dunvel::SendSceneMsgBtn(const std::string& msgText, std::uint32_t poid) {
    // The number is only part of the line, not an address: poid 42 and "hi" give "[42] hi", sent
    // to the scene.
    std::string line = "[";
    line.append(std::to_string(poid)).append("] ").append(msgText);
    messages_->sendScene(line);
}

void Dunvel::OnSceneMessageIn(const std::string& msg, std::int32_t, cloud::CloudScene&) {
    messages_->onScene(msg);
}

void Dunvel::OnPrivateMessageIn(const std::string& msg, std::int32_t, cloud::CloudGame&) {
    messages_->onPrivate(msg);
}

// ---- merchant mode and redemptions ----

void Dunvel::GetKeyInstance() {
    keyLogin_->start();
}

void Dunvel::Key_GetItemInstance(std::int32_t code, std::any data, platform::Token) {
    keyLogin_->onLoaded(code, valueOf(data));
}

void Dunvel::NewKeyInstance() {
    keyLogin_->create();
}

void Dunvel::CB_NewKeyInstance(std::int32_t code, std::any, platform::Token) {
    keyLogin_->onCreated(code);
}

void Dunvel::讀取商家獎勵() {
    if (DataBase* catalog = DataBase::instance) {
        // Replaces the whole list with the prizes of the current store, so the merchant's name
        // must be known first and changes made only in the old list are lost.
        catalog->商家獎品庫 = merchantPrizes(catalog->獎品庫, merchantStore());
    }
}

void Dunvel::兌換商品訊息送出(const std::string& text) {
    const auto message = parseDeviceMessage(text);
    // request points into message, which must therefore stay alive until the send below. A text
    // that does not parse and a message of another kind both give nullptr and end in the same
    // warning.
    const auto* request = message ? std::get_if<RedemptionRequest>(&*message) : nullptr;
    const DataBase* catalog = DataBase::instance;
    const GameManager* manager = GameManager::instance;
    if (request == nullptr || catalog == nullptr || manager == nullptr) {
        platform::log::warning("兌換商品訊息送出: not a request that can be sent");
        return;
    }
    messages_->player().request(*request, manager->獎品背包, catalog->廠家);
}

void Dunvel::商家商品已取通知(const std::string& text) {
    const auto message = parseDeviceMessage(text);
    const auto* taken = message ? std::get_if<PrizeTaken>(&*message) : nullptr;
    PlayerRedemption& player = messages_->player();
    // Only the notice of the prize the merchant confirmed, at that shop.
    if (taken == nullptr || taken->prize != player.prize() || taken->store != player.兌換商家()) {
        platform::log::warning("商家商品已取通知: it names no confirmed redemption");
        return;
    }
    if (const DataBase* catalog = DataBase::instance) {
        player.finish(catalog->廠家);
    }
}

void Dunvel::商家確認兌換() {
    const DataBase* catalog = DataBase::instance;
    if (catalog == nullptr) {
        return;
    }
    交易傳遞* panel = 商家接收兌換.get();
    // A confirmed redemption closes the panel. A refused one leaves it open with the reason, so
    // the merchant can still cancel, and none changes nothing on the screen.
    switch (messages_->merchant().confirm(catalog->商家獎品庫)) {
        case MerchantRedemption::Confirmation::confirmed:
            if (panel != nullptr) {
                show(panel->交易panel, false);
            }
            break;
        case MerchantRedemption::Confirmation::refused:
            if (panel != nullptr && panel->notice) {
                panel->notice->setText("庫存不足，無法確認，請取消這次兌換");
            }
            break;
        case MerchantRedemption::Confirmation::none:
            break;
    }
}

void Dunvel::商家取消兌換() {
    // The redemption is cancelled even when there is no panel to hide.
    messages_->merchant().cancel();
    if (交易傳遞* panel = 商家接收兌換.get()) {
        show(panel->交易panel, false);
    }
}

void Dunvel::CheckBattleTime() {
    if (GameManager* manager = GameManager::instance) {
        // The present number goes in as the fallback and the result is written back, so a time the
        // rule has no answer for leaves the background alone.
        manager->背景編號 = battleBackgroundFor(
            manager->timeNow, platform::engine::device::Device::of(engine()).dayPeriods(),
            manager->背景編號);
    }
}

PlayerRedemption& Dunvel::playerRedemption() {
    return messages_->player();
}

MerchantRedemption& Dunvel::merchantRedemption() {
    return messages_->merchant();
}

// ---- RedemptionCloud ----

void Dunvel::showDpNotice() {
    show(維修DP_Panel, true);
}

void Dunvel::requestRedemption(const std::string& prize, const std::string& shop) {
    // Written as text and parsed again by 兌換商品訊息送出, so a request from here meets the same checks
    // as one that arrives as text. A Poid that does not parse, such as the empty one after
    // EndConnection, is sent as 0.
    兌換商品訊息送出(requestText({prize, 帳號, shop, parsePoid(Poid).value_or(0)}));
}

void Dunvel::stopWaiting() {
    messages_->player().stop();
}

void Dunvel::finishRedemption() {
    // The notice is built from the player's own prize and shop, the very values that 商家商品已取通知
    // compares it with.
    const PlayerRedemption& player = messages_->player();
    商家商品已取通知(
        prizeTakenText(player.prize(), player.兌換商家(), parsePoid(Poid).value_or(0)));
}

RedemptionState Dunvel::redemptionState() const {
    return messages_->player().state();
}

bool Dunvel::merchantLoggedIn() const {
    return messages_->merchant().商家登入中();
}

const std::string& Dunvel::merchantStore() const {
    return messages_->merchant().商家名稱();
}

void Dunvel::setRedemptionEnabled(bool enabled) {
    messages_->merchant().set兌換啟用(enabled);
}

void Dunvel::registerStockScreen(商家調整Manager* screen) {
    商家調整manager = screen;
}

PrizeSaveState Dunvel::prizeSaveState() const {
    // Saves under way come before the last result: with one pending after a failure the answer is
    // saving, and failed or saved is told only when the count is back to 0.
    if (prizes_->savesPending() > 0) {
        return PrizeSaveState::saving;
    }
    return prizes_->lastSaveFailed() ? PrizeSaveState::failed : PrizeSaveState::saved;
}

void Dunvel::saveStock() {
    if (const DataBase* catalog = DataBase::instance) {
        messages_->merchant().saveStock(catalog->商家獎品庫);
    }
}

// ---- data ----

void Dunvel::describe(data::Fields<Dunvel>& f) {
    // Pairs each field and method with the text name it is reached by. That text is separate from
    // the C++ name, so when a member is renamed its text should stay, or whatever refers to it by
    // name no longer finds it.
    f("版本號", &Dunvel::版本號)("username", &Dunvel::username)("password", &Dunvel::password)(
        "登入panel", &Dunvel::登入panel)("userID", &Dunvel::userID)(
        "passwordID", &Dunvel::passwordID)("mail", &Dunvel::mail)("註冊panel", &Dunvel::註冊panel)(
        "LoadingblockPanel", &Dunvel::LoadingblockPanel)("Loadingimage", &Dunvel::Loadingimage)(
        "NoWifIPanel", &Dunvel::NoWifIPanel)("LoginFailedPanel", &Dunvel::LoginFailedPanel)(
        "註冊成功panel", &Dunvel::註冊成功panel)("註冊失敗panel", &Dunvel::註冊失敗panel)(
        "註冊失敗_text", &Dunvel::註冊失敗_text)("金鑰登入成功panel", &Dunvel::金鑰登入成功panel)(
        "商家Text", &Dunvel::商家Text)("維修DP_Panel", &Dunvel::維修DP_Panel)(
        "版本落後_Panel", &Dunvel::版本落後_Panel)("遊戲維修_Panel", &Dunvel::遊戲維修_Panel)(
        "遊戲維修_text", &Dunvel::遊戲維修_text)("更改成功panel", &Dunvel::更改成功panel)(
        "商家接收兌換", &Dunvel::商家接收兌換)("LoadFailedPanel", &Dunvel::LoadFailedPanel)
        .method("登入", &Dunvel::登入)
        .method("斷WiFi重新連線", &Dunvel::斷WiFi重新連線)
        .method("遊客登入", &Dunvel::遊客登入)
        .method("註冊", &Dunvel::註冊)
        .method("清除登入紀錄", &Dunvel::清除登入紀錄)
        .method("清除註冊紀錄", &Dunvel::清除註冊紀錄)
        .method("NoDP", &Dunvel::NoDP)
        .method("商家確認兌換", &Dunvel::商家確認兌換)
        .method("商家取消兌換", &Dunvel::商家取消兌換)
        .method("RetryLoads", &Dunvel::RetryLoads)
        .method("EnterSceneBtn", &Dunvel::EnterSceneBtn)
        .method("儲存時間", &Dunvel::儲存時間);
}

}  // namespace game
