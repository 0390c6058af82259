#pragma once
// 等待兌換視窗, the waiting window of one redemption: it names the prize, the shop and
// the account; 確認兌換 sends the request to the shop's merchant device and waits,
// 停止兌換 stops waiting and closes it (nothing is sent), and once the merchant has
// confirmed, the next fixed step finishes the redemption (兌換結束): the pickup notice
// goes to the merchant, the success notice shows and the window closes. Its status line
// says where the request stands (waiting, cancelled by the shop).
//
// It drives the player's side through RedemptionCloud; the busy overlay of the full form
// is left out, the status line says it instead. Game thread.

#include <string>

#include "platform/engine/component.h"
#include "platform/engine/data/fields_fwd.h"
#include "platform/engine/ref.h"

namespace platform::engine {
class GameObject;
}
namespace platform::engine::ui {
class Text;
}

namespace game {

namespace data = platform::engine::data;
class RedemptionCloud;

class 等待兌換視窗 : public platform::engine::Component {
  public:
    platform::engine::Ref<platform::engine::ui::Text> _帳號;
    platform::engine::Ref<platform::engine::ui::Text> _text;
    std::string 商家名稱;  // the shop asked
    std::string 獎品名稱;
    platform::engine::Ref<platform::engine::GameObject> 兌換成功;  // the success notice
    platform::engine::Ref<platform::engine::GameObject> thisgameObject;
    // Our own: the shop's line, the status line, and the confirm button (hidden while
    // the request waits).
    platform::engine::Ref<platform::engine::ui::Text> shopText;
    platform::engine::Ref<platform::engine::ui::Text> status;
    platform::engine::Ref<platform::engine::GameObject> confirmButton;

    // Shows the window for `prize` at `shop`.
    void open(const std::string& prize, const std::string& shop);
    void 確認兌換();  // control
    void 停止兌換();  // control
    void 兌換結束();

    static void describe(data::Fields<等待兌換視窗>& f);

  protected:
    void onUpdate() override;
    void onFixedUpdate() override;

  private:
    RedemptionCloud* cloud() const;
    void close();
};

}  // namespace game
