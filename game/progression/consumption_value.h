#pragma once
// The display of stamina, experience and carrots on menu screens. Stamina and
// experience follow the GameManager every fixed step; carrots are written once, when the
// display is created, so in a scene file it comes after the texts it fills (whose own
// creation writes their configured text). Game thread.

#include "platform/engine/component.h"
#include "platform/engine/data/fields_fwd.h"
#include "platform/engine/ref.h"

namespace platform::engine::ui {
class Text;
}

namespace game {

namespace data = platform::engine::data;

class ConsumptionValue : public platform::engine::Component {
  public:
    bool 統率力 = false;  // show stamina in 統率力text
    bool XP = false;      // show experience in XPtext
    bool 胡蘿蔔 = false;  // show carrots in 胡蘿蔔text
    platform::engine::Ref<platform::engine::ui::Text> 統率力text;
    platform::engine::Ref<platform::engine::ui::Text> XPtext;
    platform::engine::Ref<platform::engine::ui::Text> 胡蘿蔔text;

    static void describe(data::Fields<ConsumptionValue>& f);

  protected:
    void onCreate() override;
    void onFixedUpdate() override;
};

}  // namespace game
