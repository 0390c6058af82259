#pragma once
// What UI components implement to receive input. The UI system delivers each event to the
// nearest object, starting at the one the pointer hit and going up through its parents,
// that holds a component implementing the interface; that component has it, whether it
// acts on it or not (so a disabled button still swallows its taps). Game thread only.

#include <string_view>

#include "platform/engine/ui/geometry.h"
#include "platform/engine/ui/input.h"

namespace platform::engine::ui {

struct PointerEvent {
    int pointerId = 0;
    Vec2 position;       // where the pointer is now
    Vec2 pressPosition;  // where it went down
    Vec2 delta;          // movement since the previous event of this pointer
};

class PointerClickHandler {
  public:
    virtual ~PointerClickHandler() = default;
    // Pressed and released on the same handler, without a drag in between.
    virtual void onPointerClick(const PointerEvent& event) = 0;
};

class DragHandler {
  public:
    virtual ~DragHandler() = default;
    // Once the pointer has moved the drag threshold from where it went down.
    virtual void onBeginDrag(const PointerEvent& event) = 0;
    // Each move after the drag began (the first one right after onBeginDrag).
    virtual void onDrag(const PointerEvent& event) = 0;
    // When the pointer is released, or when the scene goes away under it.
    virtual void onEndDrag(const PointerEvent& event) = 0;
};

// Selection focus: every component of the selected object implementing this is told.
class SelectionListener {
  public:
    virtual ~SelectionListener() = default;
    virtual void onSelect() = 0;
    virtual void onDeselect() = 0;
};

// Keys and text go to the selected object's components implementing this.
class KeyInputHandler {
  public:
    virtual ~KeyInputHandler() = default;
    // True when the key was used.
    virtual bool onKey(Key key) = 0;
    virtual void onText(std::string_view utf8) = 0;
};

}  // namespace platform::engine::ui
