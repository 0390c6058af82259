#pragma once
// The root of a screen-space UI tree. It covers the whole logical screen; its descendants
// are placed by their UiRect. Canvases are drawn (and hit-tested) by ascending sortOrder,
// equal orders in creation order; inside a canvas, parents before children and children
// in order, so later siblings lie on top. A canvas inside another canvas's tree is part
// of that tree.

#include "platform/engine/component.h"
#include "platform/engine/ui/geometry.h"

namespace platform::engine::ui {

inline constexpr Vec2 kDefaultLogicalSize{960, 540};

class Canvas : public Component {
  public:
    int sortOrder = 0;

    // The whole logical screen (the UI system's logical size).
    Rect rect() const;
};

}  // namespace platform::engine::ui
