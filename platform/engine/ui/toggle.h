#pragma once
// An on/off switch: a tap flips it; the checkmark object is shown while it is on.

#include "platform/engine/ref.h"
#include "platform/engine/ui/selectable.h"
#include "platform/thread/handler_list.h"

namespace platform::engine::ui {

class Toggle : public Selectable, public PointerClickHandler {
  public:
    Ref<GameObject> checkmark;
    HandlerList<void(bool)> onValueChanged;

    bool isOn() const { return on_; }
    // Runs onValueChanged when the state changes.
    void setIsOn(bool on);
    void setIsOnWithoutNotify(bool on);

    void onPointerClick(const PointerEvent&) override;

  protected:
    void onStart() override { showState(); }

  private:
    void showState();
    bool on_ = false;
};

}  // namespace platform::engine::ui
