#pragma once
// A panel that controls show and hide (a notice, a form, a busy overlay): its object is
// active while shown. Hidden panels neither draw nor catch taps.

#include "platform/engine/component.h"
#include "platform/engine/game_object.h"

namespace platform::engine::ui {

class Panel : public Component {
  public:
    void show() { gameObject().setActive(true); }
    void hide() { gameObject().setActive(false); }
    void setShown(bool shown) { gameObject().setActive(shown); }
    void toggle() { gameObject().setActive(!gameObject().activeSelf()); }
    bool shown() const { return gameObject().activeInHierarchy(); }
};

}  // namespace platform::engine::ui
