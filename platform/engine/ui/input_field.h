#pragma once
// A one-line (or multi-line) text input field. Tapping it gives it the focus; while it
// has the focus, typed text is appended and Backspace removes the last character; Enter
// on a one-line field, or losing the focus, ends the edit (onEndEdit). The text shows in
// textComponent (as '*' for passwords); the placeholder object is shown while the text
// is empty. Game thread only.

#include <string>

#include "platform/engine/ref.h"
#include "platform/engine/ui/selectable.h"
#include "platform/engine/ui/text.h"
#include "platform/thread/handler_list.h"

namespace platform::engine::ui {

enum class ContentType {
    standard,
    integerNumber,  // digits, with one leading '-'
    password,       // anything; shown as '*'
};

class InputField : public Selectable, public PointerClickHandler, public KeyInputHandler {
  public:
    Ref<Text> textComponent;
    Ref<GameObject> placeholder;
    ContentType contentType = ContentType::standard;
    int characterLimit = 0;  // in characters (code points); 0: none
    bool multiLine = false;

    HandlerList<void(const std::string&)> onValueChanged;
    HandlerList<void(const std::string&)> onEndEdit;

    const std::string& text() const { return text_; }
    // Sets the text as given (a program may set what typing could not), runs
    // onValueChanged when it changed.
    void setText(std::string text);
    void setTextWithoutNotify(std::string text);
    // True while it has the focus and takes typing.
    bool isFocused() const { return focused_; }

    void onSelect() override;
    void onDeselect() override;
    void onPointerClick(const PointerEvent&) override {}
    bool onKey(Key key) override;
    void onText(std::string_view utf8) override;

  protected:
    void onStart() override { show(); }

  private:
    bool accepts(const std::string& point) const;
    void show();

    std::string text_;
    bool focused_ = false;
};

}  // namespace platform::engine::ui
