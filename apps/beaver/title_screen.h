#pragma once
// The start-up scene's title: the version line, the prologue music, and the start
// button, which fades the music out and leaves for the home scene. The login form joins
// it with the cloud component. Game thread.

#include "platform/engine/component.h"
#include "platform/engine/data/fields_fwd.h"
#include "platform/engine/ref.h"
#include "platform/engine/routine.h"

namespace platform::engine::ui {
class Text;
}

namespace beaver {

namespace data = platform::engine::data;

class TitleScreen : public platform::engine::Component {
  public:
    static constexpr int kHomeScene = 1;
    static constexpr double kLeaveSeconds = 0.7;

    platform::engine::Ref<platform::engine::ui::Text> versionText;

    // Bound to the start button; a second tap while leaving does nothing.
    void StartGame();
    bool leaving() const { return leaving_; }

    static void describe(data::Fields<TitleScreen>& f);

  protected:
    void onStart() override;

  private:
    platform::engine::Routine leave();
    bool leaving_ = false;
};

}  // namespace beaver
