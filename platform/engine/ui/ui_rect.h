#pragma once
// The placement of a UI element inside its parent's rectangle: anchors (fractions of the
// parent), a pivot (fraction of its own size), the anchored position (pivot offset from
// the anchor reference point) and the size delta (size beyond the anchors' span). This is
// the form scene data describes. Canvas units, y up (geometry.h). Game thread only.
//
// Its canvas rectangle is computed on demand from the chain of parents, so a change of
// anchoredPosition (a scroll, a glide) shows in every descendant at once. The object's
// transform adds to it: its local x, y move the element and its local scale scales it
// about the pivot (so animations that move or scale the object move UI elements too).

#include "platform/engine/component.h"
#include "platform/engine/ui/geometry.h"

namespace platform::engine::ui {

class UiRect : public Component {
  public:
    Vec2 anchorMin{0.5F, 0.5F};
    Vec2 anchorMax{0.5F, 0.5F};
    Vec2 pivot{0.5F, 0.5F};
    Vec2 anchoredPosition;
    Vec2 sizeDelta{100, 100};

    // The rectangle in canvas units. On a Canvas object: the whole logical screen.
    Rect rect() const;
    // The pivot point in canvas units: the element's position on the screen.
    Vec2 position() const;
    // Moves the element (through its anchored position) so that position() is `point`.
    void setPosition(Vec2 point);
    Vec2 size() const;

    // Anchors at one point of the parent (fractions), sized `size`, pivot at its centre.
    void place(Vec2 anchor, Vec2 offset, Vec2 size);
    // Anchors spanning the whole parent, inset by `inset` on every side.
    void stretch(float inset = 0);
};

// The canvas rectangle an object occupies: its UiRect's, else its parent's, else the
// logical screen.
Rect canvasRectOf(const GameObject& object);

}  // namespace platform::engine::ui
