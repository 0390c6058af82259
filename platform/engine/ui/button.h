#pragma once
// A push button: a tap on it (or Enter while it has the focus) runs onClick.

#include "platform/engine/ui/selectable.h"
#include "platform/thread/handler_list.h"

namespace platform::engine::ui {

class Button : public Selectable, public PointerClickHandler, public KeyInputHandler {
  public:
    HandlerList<void()> onClick;

    // What a tap does: runs onClick when the button accepts input.
    void press();

    void onPointerClick(const PointerEvent&) override { press(); }
    bool onKey(Key key) override;
    void onText(std::string_view) override {}
};

}  // namespace platform::engine::ui
