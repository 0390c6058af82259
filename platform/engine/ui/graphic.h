#pragma once
// Something a UI element draws: a picture, a plain colour or a text. One per object.
// Whether it catches touches is raycastTarget: a graphic that catches them hides what
// lies under it from taps (a cooldown mask over a button, a busy overlay), one that does
// not lets them through. Game thread only.

#include "platform/engine/component.h"
#include "platform/engine/ui/color.h"

namespace platform::engine::ui {

class Graphic : public Component {
  public:
    Color color = kWhite;
    bool raycastTarget = true;
};

}  // namespace platform::engine::ui
