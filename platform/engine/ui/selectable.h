#pragma once
// A control that can hold the selection focus: pressing it selects it, and the UI
// system tells it (and every other selection listener on its object) when it gains and
// loses the focus. A control that is not interactable ignores input but still swallows
// the taps that land on it. Game thread only.

#include "platform/engine/component.h"
#include "platform/engine/ui/events.h"

namespace platform::engine::ui {

class Selectable : public Component, public SelectionListener {
  public:
    bool interactable = true;

    // Gives this control's object the focus (through the engine's UI system).
    void select();
    bool isSelected() const;
    // Active, enabled and interactable.
    bool acceptsInput() const { return interactable && isActiveAndEnabled(); }

    void onSelect() override {}
    void onDeselect() override {}
};

}  // namespace platform::engine::ui
