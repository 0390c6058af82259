#pragma once
// 交易傳遞: the merchant's incoming-request panel. It only holds its displays: the cloud
// side fills them and shows it when a request arrives, and its two buttons are bound to
// Dunvel.商家確認兌換 and Dunvel.商家取消兌換. Game thread.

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

class 交易傳遞 : public platform::engine::Component {
  public:
    platform::engine::Ref<platform::engine::ui::Text> 帳號;  // the requesting player's account
    platform::engine::Ref<platform::engine::ui::Text> 內容;  // the prize asked for
    platform::engine::Ref<platform::engine::GameObject> 交易panel;
    // Our own: why a confirmation was refused ("" while there is nothing to say).
    platform::engine::Ref<platform::engine::ui::Text> notice;

    static void describe(data::Fields<交易傳遞>& f);
};

}  // namespace game
