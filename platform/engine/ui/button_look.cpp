/*
 * Derives the button's look afresh each frame from its input state, except for the children's
 * offset, which is applied only when the pressed state flips.
 */
#include "platform/engine/ui/button_look.h"

#include "platform/engine/engine.h"
#include "platform/engine/game_object.h"
#include "platform/engine/ui/button.h"
#include "platform/engine/ui/image.h"
#include "platform/engine/ui/ui_rect.h"
#include "platform/engine/ui/ui_system.h"

namespace platform::engine::ui {

void ButtonLook::onStart() {
    if (const auto* image = gameObject().getComponent<Image>()) {
        // Remembered because onUpdate overwrites image->color each frame; tinting this value
        // rather than the current one keeps the tint from piling up.
        normalColor_ = image->color;
        if (normal.empty()) {
            normal = image->picture;
        }
    }
}

void ButtonLook::onUpdate() {
    auto* image = gameObject().getComponent<Image>();
    const auto* button = gameObject().getComponent<Button>();
    const UiSystem* system = UiSystem::find(engine());
    if (image == nullptr || button == nullptr) {
        return;
    }
    const bool accepts = button->acceptsInput();
    const bool pressedNow = accepts && system != nullptr && system->isPressing(gameObject());
    image->color = accepts ? normalColor_ : normalColor_.modulate(disabledColor);
    image->picture = pressedNow && !pressed.empty() ? pressed : normal;
    // The offset is added to the children's current positions, so it must run once per change:
    // with pressedDrop 4, a press adds -4 and the release adds 4.
    if (pressedNow != shownPressed_) {
        moveChildren(pressedNow ? -pressedDrop : pressedDrop);
        shownPressed_ = pressedNow;
    }
}

void ButtonLook::moveChildren(float dy) {
    for (GameObject* child : gameObject().children()) {
        if (auto* rect = child->getComponent<UiRect>()) {
            rect->anchoredPosition.y += dy;
        }
    }
}

}  // namespace platform::engine::ui
