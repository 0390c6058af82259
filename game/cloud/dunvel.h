#pragma once
// Dunvel: the game's single cloud component, reached through its static `instance`. It
// owns the one cloud connection `tg` and the one shared scene `sn` of the running game,
// holds the cloud side's state, and offers every cloud operation by its name. The logic
// of each flow lives in a small type of its own, which works on these fields:
//   LoginFlow       the connection, its completion, states and reconnection (login_flow.h)
//   AccountRequests guest accounts, registration, the account upgrade (account_requests.h)
//   PlayerRecord    the player record and its saves (player_record.h)
//   PrizeInventory  the prizes and their probabilities, their saves (prize_inventory.h)
//   SharedScene     the store names, the shared scene and its entry (shared_scene.h)
//   LoginLoads      which loads of a login are still under way (login_loads.h)
//   MerchantKeyLogin  the store-key login (merchant_key_login.h)
//   RedemptionMessages  the scene and private messages and both sides' state machines of
//                   a redemption, PlayerRedemption and MerchantRedemption, which hold the
//                   redemption state (redemption_messages.h)
// The redemption screens reach it through RedemptionCloud (game/prizes).
//
// The component's object carries the cloud's own screens (the login form, the register
// form, the notices, the busy overlay) and is kept across scene loads, so they can show
// over any scene. The GUIDs and the certificate come from the program's GameCloudSetup
// (game_cloud_setup.h) and never reach a log or the screen; the password lives in `密碼`
// and in the password field only.
//
// How this file is organised: the fields of the cloud side in their documented order,
// then the operations by flow: the component itself and the login form, the player
// record, the prizes, the scene and the messages (where the merchant side joins), our
// own additions last.
//
// Game thread: every member, every callback.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "game/prizes/redemption_cloud.h"
#include "game/progression/progression_saves.h"
#include "platform/engine/component.h"
#include "platform/engine/data/fields_fwd.h"
#include "platform/engine/ref.h"
#include "platform/value/token.h"

namespace cloud {
class CloudGame;
class CloudScene;
}  // namespace cloud
namespace platform::engine {
class GameObject;
}
namespace platform::engine::ui {
class Image;
class InputField;
class Text;
}  // namespace platform::engine::ui

namespace game {

namespace data = platform::engine::data;
template <class T>
using Ref = platform::engine::Ref<T>;
using platform::engine::GameObject;
using platform::engine::ui::Image;
using platform::engine::ui::InputField;
using platform::engine::ui::Text;

class AccountRequests;
class CloudServices;
class GameCloudSetup;
class LoginFlow;
class LoginLoads;
enum class LoginLoad;
class MerchantKeyLogin;
class MerchantRedemption;
class PlayerRecord;
class PlayerRedemption;
class PrizeInventory;
class RedemptionMessages;
class SharedScene;
class 交易傳遞;
class 商家調整Manager;

class Dunvel : public platform::engine::Component, public ProgressionSaves, public RedemptionCloud {
  public:
    static inline Dunvel* instance = nullptr;  // the single live instance

    // ---- fields, in their documented order ----
    float 版本號 = 1;          // configured: this build's version
    Ref<InputField> username;  // the login form
    Ref<InputField> password;
    Ref<GameObject> 登入panel;
    Ref<InputField> userID;  // the register form
    Ref<InputField> passwordID;
    Ref<InputField> mail;
    Ref<GameObject> 註冊panel;
    std::string 帳號;  // the logged-in account
    std::string 密碼;  // its password, in memory only
    std::string 金鑰;  // the store key typed for a merchant login; never logged
    // The seven GUIDs and the certificate: from the setup, never logged or shown.
    std::string 版本gguid;
    std::string gguid;
    std::string item_iguid;
    std::string prize_iguid;
    std::string scene_sguid;
    std::string Key_iguid;
    std::string prize機率_iguid;
    std::vector<std::uint8_t> certificate;
    std::shared_ptr<cloud::CloudGame> tg;   // the connection of the current login
    std::shared_ptr<cloud::CloudScene> sn;  // its shared scene
    std::string itemID;                     // the player-record instance
    std::string PrizeID;                    // the prize-inventory instance
    std::string StoreID;                    // the store-key instance
    Ref<GameObject> LoadingblockPanel;      // the busy overlay
    Ref<Image> Loadingimage;
    Ref<GameObject> NoWifIPanel;
    Ref<GameObject> LoginFailedPanel;
    Ref<GameObject> 註冊成功panel;
    Ref<GameObject> 註冊失敗panel;
    Ref<Text> 註冊失敗_text;
    Ref<GameObject> 金鑰登入成功panel;
    Ref<Text> 商家Text;
    Ref<GameObject> 維修DP_Panel;
    Ref<GameObject> 版本落後_Panel;
    Ref<GameObject> 遊戲維修_Panel;
    std::string Poid;  // tg's poid as decimal text
    std::uint32_t dp_poid = 0;
    std::vector<std::string> msgData;     // the last private message, split at "@"
    std::vector<std::string> ScenceData;  // the last scene message, split at "@"
    bool 可以接收DP資料 = false;          // the prize data is in: the DP may be asked for
    bool GetDP = false;
    bool 強制初始 = false;
    bool 斷線重聯 = false;  // a reconnection after a lost connection is under way
    // 兌換成功, 等待兌換, 兌換商家 and 兌換商家poid: playerRedemption(); 商家名稱,
    // 商家登入中, 兌換啟用, 目前兌換中, 商家收到的兌換內容, playerPoid and
    // 商家被兌換的商品: merchantRedemption().
    bool 更改獎品數量 = false;
    Ref<交易傳遞> 商家接收兌換;            // the request panel, on this component's canvas
    Ref<商家調整Manager> 商家調整manager;  // the stock screen, registered when it starts
    Ref<GameObject> 更改成功panel;

    // ---- our own fields ----
    // The notice after a login whose loads did not all succeed, with a retry control
    // (RetryLoads).
    Ref<GameObject> LoadFailedPanel;
    // The text element inside 遊戲維修_Panel.
    Ref<Text> 遊戲維修_text;

    Dunvel();
    ~Dunvel() override;

    // ---- the component and the login form ----
    void 帳號內部載入();
    void 帳號內部儲存();
    void 帳號刪除();
    void 自動登入();
    void 登入();  // control
    void LoginBtnClick(const std::string& username, const std::string& password);
    void 重新連線();
    void 斷WiFi重新連線();  // control
    void 遊客登入();        // control
    void QuickUser();
    void 註冊();  // control
    void NewUser();
    void UpgardeSysAccount(const std::string& userID, const std::string& password,
                           const std::string& mail);
    void 清除登入紀錄();  // control
    void 清除註冊紀錄();
    void GetItemClassBtn();
    // Shows or hides the busy overlay. A hide waits while loads of the login are under
    // way: the last of them hides it.
    void LoadingAnim(bool play);
    void NoDP();  // control

    void OnCompletion(std::int32_t code, cloud::CloudGame& game);
    void CloudLaunch(std::int32_t code, cloud::CloudGame& game);
    void CloudStateChanged(std::int32_t state, std::int32_t code, cloud::CloudGame& game);
    void CB_GetSysAccount(std::int32_t code, std::any data, platform::Token token);
    void CB_Regist(std::int32_t code, platform::Token token);
    void CB_UpgardeSysAccount(std::int32_t code, platform::Token token);
    void CB_GetItemClass(std::int32_t code, std::any data, platform::Token token);

    // ---- the player record ----
    void GetItemInstance();
    void NewItemInstance();
    void SetItemAttribute(const std::string& ItemName, const std::string& ItemValue) override;
    void 儲存體力() override;
    void 儲存level(const std::string& levelNumber);
    void 儲存XP(const std::string& XpNumber);
    void 儲存胡蘿蔔();
    void 儲存角色資料(const std::string& CharacterName, const std::string& Lv);
    void 儲存時間() override;
    void DeleteItemInstance();
    void 刪除level();
    void CB_GetItemInstance(std::int32_t code, std::any data, platform::Token token);
    void CB_NewItemInstance(std::int32_t code, std::any data, platform::Token token);
    void CB_SetItemAttribute(std::int32_t code, platform::Token token);
    void CB_DeleteItemInstance(std::int32_t code, platform::Token token);

    // ---- the prizes ----
    void GetIPrizeInstance();
    void NewPrizeInstance();
    void GetIPrize機率();
    void SetPrizeAttribute(const std::vector<std::string>& PrizeName,
                           const std::vector<std::string>& PrizeValue);
    void SetPrizeAttribute單個(const std::string& PrizeName, const std::string& PrizeValue);
    void 儲存獎勵數量(const std::vector<std::string>& PrizeName,
                      const std::vector<std::string>& Quantity);
    void 儲存獎勵數量單個(const std::string& Name, const std::string& Quantity);
    void DeletePrizeInstance();
    void SendPrize數量();
    void CB_GetPrizeInstance(std::int32_t code, std::any data, platform::Token token);
    void CB_NewPrizeInstance(std::int32_t code, std::any data, platform::Token token);
    void CB_GetPrize機率Class(std::int32_t code, std::any data, platform::Token token);
    void CB_SetPrizeAttribute(std::int32_t code, platform::Token token);
    void CB_DeletePrizeInstance(std::int32_t code, platform::Token token);

    // ---- the store names, the shared scene, the messages ----
    void 讀取商家店名();
    void 商家店名(std::int32_t code, std::any data, platform::Token token);
    void New商家店名Instance();
    void CB_New商家店名Instance(std::int32_t code, std::any data, platform::Token token);
    void EnterSceneBtn();
    void CB_EnterScene(std::int32_t code, cloud::CloudScene& scene);
    // "[poid] msgText" on the scene; only logged where it arrives.
    void SendSceneMsgBtn(const std::string& msgText, std::uint32_t poid);
    void OnSceneMessageIn(const std::string& msg, std::int32_t delay, cloud::CloudScene& scene);
    void OnPrivateMessageIn(const std::string& msg, std::int32_t delay, cloud::CloudGame& game);

    // ---- merchant mode and redemptions ----
    void GetKeyInstance();
    void Key_GetItemInstance(std::int32_t code, std::any data, platform::Token token);
    void NewKeyInstance();
    void CB_NewKeyInstance(std::int32_t code, std::any data, platform::Token token);
    // The merchant's prizes (DataBase.商家獎品庫) out of the catalog, for its store.
    void 讀取商家獎勵();
    // The player's request, a "兌換" text; a text that cannot be read sends nothing.
    void 兌換商品訊息送出(const std::string& text);
    // The pickup notice, a "獎品-1" text naming the confirmed request.
    void 商家商品已取通知(const std::string& text);
    void 商家確認兌換();  // control
    void 商家取消兌換();  // control
    // GameManager.背景編號 from GameManager.timeNow and the device culture.
    void CheckBattleTime();

    // ---- our own operations ----
    // Control of LoadFailedPanel: starts again the loads of the login that failed.
    void RetryLoads();
    // The end of the login: the connection and its scene are disposed and forgotten,
    // and every merchant and redemption flag cleared (登入登出.登出 and a login that
    // replaces the connection).
    void EndConnection();
    // Whether the busy overlay is shown now.
    bool busy() const;
    PlayerRedemption& playerRedemption();
    MerchantRedemption& merchantRedemption();
    const MerchantKeyLogin& keyLogin() const { return *keyLogin_; }

    // ---- RedemptionCloud, for the redemption screens ----
    bool dpAvailable() const override { return GetDP; }
    void showDpNotice() override;
    const std::string& account() const override { return 帳號; }
    void requestRedemption(const std::string& prize, const std::string& shop) override;
    void stopWaiting() override;
    void finishRedemption() override;
    RedemptionState redemptionState() const override;
    bool merchantLoggedIn() const override;
    const std::string& merchantStore() const override;
    void setRedemptionEnabled(bool enabled) override;
    void registerStockScreen(商家調整Manager* screen) override;
    void saveStock() override;
    PrizeSaveState prizeSaveState() const override;

    static void describe(data::Fields<Dunvel>& f);

    // ---- for the flows, which work on the fields above ----
    GameCloudSetup* setup() const { return setup_; }
    LoginLoads& loads() { return *loads_; }
    LoginFlow& loginFlow() { return *login_; }
    SharedScene& sharedScene() { return *scene_; }
    // The web API calls for `what`, or nullptr (with a warning naming `what`) when the
    // game has no cloud set up or no connection.
    CloudServices* servicesFor(const char* what);
    // A load of the login has ended: the last one hides the busy overlay, and shows
    // LoadFailedPanel when one of them failed.
    void endLoad(LoginLoad load, bool succeeded);
    // Binds a member callback of Dunvel for the SDK: a result that arrives after the
    // component is gone is dropped.
    template <class... Args>
    auto callback(void (Dunvel::*member)(Args...)) {
        return [self = Ref<Dunvel>(this), member](Args... args) {
            if (Dunvel* live = self.get()) {
                (live->*member)(std::forward<Args>(args)...);
            }
        };
    }
    // Shows or hides a screen object when it is configured.
    static void show(const Ref<GameObject>& panel, bool shown);
    // The text of a form field; "" when the field is not configured.
    static std::string textOf(const Ref<InputField>& field);
    // Sets a form field's text when the field is configured.
    static void setText(const Ref<InputField>& field, const std::string& text);

  protected:
    void onCreate() override;
    void onStart() override;
    void onDestroy() override;

  private:
    void setOverlay(bool shown);

    GameCloudSetup* setup_ = nullptr;
    std::unique_ptr<LoginLoads> loads_;
    std::unique_ptr<LoginFlow> login_;
    std::unique_ptr<AccountRequests> accounts_;
    std::unique_ptr<PlayerRecord> record_;
    std::unique_ptr<PrizeInventory> prizes_;
    std::unique_ptr<SharedScene> scene_;
    std::unique_ptr<MerchantKeyLogin> keyLogin_;
    std::unique_ptr<RedemptionMessages> messages_;
    std::unique_ptr<ProgressionSavesRegistration> savesRegistration_;
};

}  // namespace game
