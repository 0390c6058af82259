#pragma once
// 登入登出: the small component on the menus that shows the logged-in account, logs out
// (the login form comes back over the screen, the remembered account is forgotten, and
// the connection ends with everything its login held), and starts the merchant key login
// with the key typed into its field (the field is emptied: the key stays in Dunvel.金鑰).
//
// Game thread.

#include "platform/engine/component.h"
#include "platform/engine/data/fields_fwd.h"
#include "platform/engine/ref.h"

namespace platform::engine::ui {
class InputField;
class Text;
}  // namespace platform::engine::ui

namespace game {

namespace data = platform::engine::data;

class 登入登出 : public platform::engine::Component {
  public:
    platform::engine::Ref<platform::engine::ui::Text> username;  // optional
    // The store key's field; a password field, so the key never shows on the screen.
    platform::engine::Ref<platform::engine::ui::InputField> 店家金鑰;

    void 登出();      // control
    void 金鑰紀錄();  // control

    static void describe(data::Fields<登入登出>& f);

  protected:
    void onStart() override;
};

}  // namespace game
