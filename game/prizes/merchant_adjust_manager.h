#pragma once
// 商家調整Manager, the merchant's stock screen, in its first form: the store's name, the
// display page (each prize of DataBase.商家獎品庫 with its stock), whether the DP can be
// reached and the stock saved, and the switch that accepts or refuses redemption requests. The edit
// page (typing new stock and saving it) comes with the screen's full form, which keeps these
// operations: the cloud side calls 顯示頁面商品數量更新 and 獎品數量儲存 after a pickup.
//
// It registers itself with the cloud side (redemption_cloud.h) when it starts; the cloud
// side's reference empties when the screen goes. Game thread.

#include <string>

#include "platform/engine/component.h"
#include "platform/engine/data/fields_fwd.h"
#include "platform/engine/ref.h"

namespace platform::engine::ui {
class Text;
class Toggle;
}  // namespace platform::engine::ui

namespace game {

namespace data = platform::engine::data;
class RedemptionCloud;

class 商家調整Manager : public platform::engine::Component {
  public:
    platform::engine::Ref<platform::engine::ui::Text> storeName;  // shows the store's name
    platform::engine::Ref<platform::engine::ui::Toggle> 啟用兌換;
    // Our own: the display page's rows as lines of text, the DP's reachability, and
    // whether the stock has reached the cloud.
    platform::engine::Ref<platform::engine::ui::Text> stockList;
    platform::engine::Ref<platform::engine::ui::Text> dpStatus;
    platform::engine::Ref<platform::engine::ui::Text> saveStatus;

    void 顯示頁面();  // control
    // The display page from each prize's stock.
    void 顯示頁面商品數量更新();
    // Every prize's value to the merchant's prize inventory, announcing nothing.
    void 獎品數量儲存();
    // The switch's change: requests are accepted while it is on.
    void Check啟用兌換(bool on);

    // One line of the display page.
    static std::string stockLine(const std::string& prize, int stock);

    static void describe(data::Fields<商家調整Manager>& f);

  protected:
    void onStart() override;
    void onUpdate() override;

  private:
    RedemptionCloud* cloud() const;
    void showSaveState();
};

}  // namespace game
