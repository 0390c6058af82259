/*
 * Carries out what focus, taps, keys and drags do to the basic controls. Taps on a button or
 * toggle check acceptsInput first, while the toggle's setters do not, so code can still change a
 * toggle that takes no input. Change handlers run after the new state is stored and therefore read
 * the current value.
 */
#include "platform/engine/engine.h"
#include "platform/engine/game_object.h"
#include "platform/engine/ui/button.h"
#include "platform/engine/ui/scroll_view.h"
#include "platform/engine/ui/toggle.h"
#include "platform/engine/ui/ui_system.h"
#include "platform/log/log.h"

namespace platform::engine::ui {

void Selectable::select() {
    if (UiSystem* system = engine().findSubsystem<UiSystem>()) {
        system->setSelected(&gameObject());
    } else {
        log::warning("ui: '{}' cannot take the focus: the engine has no UI system",
                     gameObject().name());
    }
}

bool Selectable::isSelected() const {
    const UiSystem* system = engine().findSubsystem<UiSystem>();
    return system != nullptr && system->selected() == &gameObject();
}

void Button::press() {
    if (acceptsInput()) {
        onClick.invoke();
    }
}

bool Button::onKey(Key key) {
    if (key != Key::enter) {
        return false;
    }
    // Enter counts as used even when the button takes no input and press does nothing.
    press();
    return true;
}

void Toggle::setIsOn(bool on) {
    // Setting the value it already has runs no handler, so a handler may repeat the same value
    // without looping.
    if (on == on_) {
        return;
    }
    setIsOnWithoutNotify(on);
    onValueChanged.invoke(on_);
}

void Toggle::setIsOnWithoutNotify(bool on) {
    on_ = on;
    showState();
}

void Toggle::onPointerClick(const PointerEvent&) {
    if (acceptsInput()) {
        setIsOn(!on_);
    }
}

void Toggle::showState() {
    if (GameObject* mark = checkmark.get()) {
        mark->setActive(on_);
    }
}

void ScrollView::onBeginDrag(const PointerEvent&) {
    dragging_ = true;
    onBeginDragging.invoke();
}

void ScrollView::onDrag(const PointerEvent& event) {
    UiRect* target = content.get();
    if (target == nullptr || !isActiveAndEnabled()) {
        return;
    }
    if (horizontal) {
        target->anchoredPosition.x += event.delta.x;
    }
    if (vertical) {
        target->anchoredPosition.y += event.delta.y;
    }
    // Runs for each drag that gets this far, even if the movement was along an axis that is
    // switched off.
    onValueChanged.invoke(target->anchoredPosition);
}

void ScrollView::onEndDrag(const PointerEvent&) {
    dragging_ = false;
    onEndDragging.invoke();
}

}  // namespace platform::engine::ui
