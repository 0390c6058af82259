#pragma once
// Clips the descendants of its object to its rectangle, for drawing and for taps: the
// viewport of a scroll view, so cards scrolled out of it can neither be seen nor tapped.

#include "platform/engine/component.h"

namespace platform::engine::ui {

class RectMask : public Component {};

}  // namespace platform::engine::ui
