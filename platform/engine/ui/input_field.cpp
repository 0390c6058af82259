/*
 * Holds the string being edited and passes each change on to the display objects and the handlers.
 * Gaining the selection opens an edit if the control accepts input, keys and typed text then work
 * on the end of the string, and losing the selection closes the edit. The display is refreshed
 * before onValueChanged runs, so a handler finds both in agreement.
 */
#include "platform/engine/ui/input_field.h"

#include "platform/engine/engine.h"
#include "platform/engine/game_object.h"
#include "platform/engine/ui/ui_system.h"
#include "platform/text/utf8.h"

namespace platform::engine::ui {

void InputField::setText(std::string text) {
    if (text == text_) {
        return;
    }
    setTextWithoutNotify(std::move(text));
    onValueChanged.invoke(text_);
}

void InputField::setTextWithoutNotify(std::string text) {
    text_ = std::move(text);
    show();
}

void InputField::onSelect() {
    // A field that is selected but takes no input stays unfocused, so it ignores keys and
    // onDeselect reports no end of an edit.
    focused_ = acceptsInput();
}

void InputField::onDeselect() {
    if (!focused_) {
        return;
    }
    // Cleared before the handlers run, so a nested call returns early instead of reporting the end
    // twice.
    focused_ = false;
    onEndEdit.invoke(text_);
}

bool InputField::onKey(Key key) {
    if (!focused_) {
        return false;
    }
    switch (key) {
        case Key::backspace:
            if (!text_.empty()) {
                text::popCodePoint(text_);
                show();
                onValueChanged.invoke(text_);
            }
            return true;
        case Key::enter:
            if (multiLine) {
                // Takes the same way as typed text, so the line break counts against
                // characterLimit.
                onText("\n");
            } else if (UiSystem* system = engine().findSubsystem<UiSystem>();
                       system != nullptr && system->selected() == &gameObject()) {
                system->setSelected(nullptr);  // ends the edit through onDeselect
            } else {
                onDeselect();
            }
            return true;
        default:
            return false;
    }
}

bool InputField::accepts(const std::string& point) const {
    if (point == "\n") {
        return multiLine;
    }
    if (point.size() == 1 && static_cast<unsigned char>(point[0]) < 0x20) {
        return false;
    }
    if (contentType == ContentType::integerNumber) {
        if (point == "-") {
            // Typing appends, so an empty text is the one state in which '-' becomes the leading
            // character.
            return text_.empty();
        }
        return point.size() == 1 && point[0] >= '0' && point[0] <= '9';
    }
    return true;
}

void InputField::onText(std::string_view utf8) {
    if (!focused_) {
        return;
    }
    bool changed = false;
    for (const std::string& point : text::splitCodePoints(utf8)) {
        // Counted anew for each character, since refused ones use up none of the limit.
        if (characterLimit > 0 &&
            text::codePointCount(text_) >= static_cast<std::size_t>(characterLimit)) {
            break;
        }
        if (accepts(point)) {
            text_ += point;
            changed = true;
        }
    }
    if (changed) {
        show();
        onValueChanged.invoke(text_);
    }
}

void InputField::show() {
    if (Text* shown = textComponent.get()) {
        shown->richText = false;  // what the player typed is shown as typed
        if (contentType == ContentType::password) {
            shown->setText(std::string(text::codePointCount(text_), '*'));
        } else {
            shown->setText(text_);
        }
    }
    if (GameObject* hint = placeholder.get()) {
        hint->setActive(text_.empty());
    }
}

}  // namespace platform::engine::ui
