#pragma once
// The store device's screen after its login: the key login (the store key typed into the
// field of a 登入登出, sent by 金鑰紀錄) until a key matches, then the merchant's desk
// (the stock screen). The key panel says why a key was not taken. Game thread.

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

class KeyLoginScreen : public platform::engine::Component {
  public:
    platform::engine::Ref<platform::engine::GameObject> keyPanel;
    platform::engine::Ref<platform::engine::GameObject> desk;
    platform::engine::Ref<platform::engine::ui::Text> message;

    static void describe(data::Fields<KeyLoginScreen>& f);

  protected:
    void onUpdate() override;
};

}  // namespace game
