#pragma once
// The home scene: the player's stamina, experience and carrots (a ConsumptionValue in
// the scene), the menu music, and the buttons to the other screens; a screen that does
// not exist yet says so in a notice that closes by itself. A store's device (beaver
// --merchant) goes on to the store's desk instead. Game thread.

#include <string>

#include "platform/engine/component.h"
#include "platform/engine/data/fields_fwd.h"
#include "platform/engine/ref.h"
#include "platform/engine/routine.h"

namespace platform::engine::ui {
class Panel;
class Text;
}  // namespace platform::engine::ui

namespace beaver {

namespace data = platform::engine::data;

class HomeScreen : public platform::engine::Component {
  public:
    platform::engine::Ref<platform::engine::ui::Panel> comingSoonPanel;
    platform::engine::Ref<platform::engine::ui::Text> comingSoonText;
    float comingSoonSeconds = 1.6f;  // game seconds the notice stays
    int merchantScene = 7;           // a store device's home

    // Bound to the buttons of screens that exist: leaves for scene `buildIndex`.
    void OpenScene(int buildIndex);
    // Bound to the buttons of screens still to come: "「what」即將推出".
    void ComingSoon(const std::string& what);

    static void describe(data::Fields<HomeScreen>& f);

  protected:
    void onStart() override;

  private:
    platform::engine::Routine closeComingSoon();
    platform::engine::RoutineHandle closing_;
};

}  // namespace beaver
