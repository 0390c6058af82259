/*
 * Registers the UI components under the names scene data uses, each with its fields and callable
 * methods. Some controls take their state and event handlers through calls, so small subclasses
 * hold the configured values as plain members. Their onCreate passes these on: state through a
 * setter, binding lists as handlers on the control's events. The members therefore have to be
 * filled before onCreate runs.
 */
#include "platform/engine/ui/ui_data.h"

#include "platform/engine/ui/ui_codecs.h"

// How this file is organised: the data-made forms of the controls (which turn binding lists into
// handlers when created), the registration.

#include <cmath>

#include "platform/engine/data/component_registry.h"
#include "platform/engine/data/data_loader.h"
#include "platform/engine/data/method_binding.h"
#include "platform/engine/ui/button.h"
#include "platform/engine/ui/button_look.h"
#include "platform/engine/ui/canvas.h"
#include "platform/engine/ui/dropdown.h"
#include "platform/engine/ui/image.h"
#include "platform/engine/ui/input_field.h"
#include "platform/engine/ui/panel.h"
#include "platform/engine/ui/rect_mask.h"
#include "platform/engine/ui/scroll_view.h"
#include "platform/engine/ui/select_events.h"
#include "platform/engine/ui/text.h"
#include "platform/engine/ui/toggle.h"
#include "platform/engine/ui/ui_rect.h"

namespace platform::engine::ui {
namespace {

using Bindings = std::vector<data::MethodBinding>;

// Attaches one handler for each binding, in list order. The result of attach is released at once
// and not kept, so nothing here can detach a handler later.
void bindPlain(HandlerList<void()>& list, const Bindings& bindings) {
    for (const data::MethodBinding& binding : bindings) {
        list.attach([binding] { binding.invoke(); }).release();
    }
}

// Value is the parameter type of the event and Argument the type put into the MethodArgument. They
// differ for text: the event passes a const std::string&, and Argument = std::string makes a copy
// of it for the call.
template <class Value, class Argument = Value>
void bindValue(HandlerList<void(Value)>& list, const Bindings& bindings) {
    for (const data::MethodBinding& binding : bindings) {
        // Captures the binding by value, so the handler doesn't depend on the list it came from.
        list.attach([binding](Value value) {
                binding.invokeWith(data::MethodArgument(Argument(value)));
            })
            .release();
    }
}

// Data-made forms: the configured values that code sets through calls.

class ImageData : public Image {
  public:
    // Holds the configured amount until onCreate passes it to setFillAmount. It is not updated
    // afterwards, so it tells the starting amount and not the current one.
    float fillAmountData = 1;

  protected:
    void onCreate() override { setFillAmount(fillAmountData); }
};

class TextData : public Text {
  public:
    std::string textData;

  protected:
    // Goes through setText, as a change of text from code would, instead of writing the base's
    // state directly.
    void onCreate() override { setText(textData); }
};

class ButtonData : public Button {
  public:
    // The bindings as data lists them. They take effect when onCreate attaches them to onClick; a
    // binding added here later would not be called.
    Bindings onClickData;

  protected:
    void onCreate() override { bindPlain(onClick, onClickData); }
};

class ToggleData : public Toggle {
  public:
    bool isOnData = false;
    Bindings onValueChangedData;

  protected:
    void onCreate() override {
        // Sets the starting state silently and before the bindings are attached, so creating a
        // toggle with isOn true does not call the methods listed in onValueChanged.
        setIsOnWithoutNotify(isOnData);
        bindValue<bool>(onValueChanged, onValueChangedData);
    }
};

class DropdownData : public Dropdown {
  public:
    std::vector<std::string> optionsData;
    int valueData = 0;
    Bindings onValueChangedData;

  protected:
    void onCreate() override {
        // The order matters: the value is an index into the options, so they have to be there
        // first. With three options and a value of 2, the list is filled and then its last entry
        // chosen.
        addOptions(optionsData);
        setValueWithoutNotify(valueData);
        // Attached last and after a silent set, so the configured choice is not reported as a
        // change.
        bindValue<int>(onValueChanged, onValueChangedData);
    }
};

class InputFieldData : public InputField {
  public:
    std::string textData;
    Bindings onValueChangedData;
    Bindings onEndEditData;

  protected:
    void onCreate() override {
        // The starting text is set without notice, so bindings hear of later edits and not of the
        // text the scene came with.
        setTextWithoutNotify(textData);
        // Both type arguments are given because the event hands over a reference while the method
        // argument is built from a string of its own.
        bindValue<const std::string&, std::string>(onValueChanged, onValueChangedData);
        bindValue<const std::string&, std::string>(onEndEdit, onEndEditData);
    }
};

class ScrollViewData : public ScrollView {
  public:
    Bindings onBeginDragData;
    Bindings onEndDragData;

  protected:
    void onCreate() override {
        // The two lists stay apart: one is called when a drag of the view begins, the other when
        // it ends. Neither passes an argument.
        bindPlain(onBeginDragging, onBeginDragData);
        bindPlain(onEndDragging, onEndDragData);
    }
};

class SelectEventsData : public SelectEvents {
  public:
    Bindings onSelectData;
    Bindings onDeselectData;

  protected:
    void onCreate() override {
        // The data names differ slightly from the events they feed: onSelect goes to onSelected,
        // and onDeselect to onDeselected.
        bindPlain(onSelected, onSelectData);
        bindPlain(onDeselected, onDeselectData);
    }
};

// This type and the four below add no members. What data sets on them, if anything, is a plain
// member of the base, so there is no value to pass on in onCreate.
class SelectableData : public Selectable {};
class CanvasData : public Canvas {};
class UiRectData : public UiRect {};
class RectMaskData : public RectMask {};
class PanelData : public Panel {};

// The fields Image and Text have in common. T has to derive from Graphic, since the member
// pointers are the base's; a field added here appears in both.
template <class T>
void graphicFields(data::Fields<T>& f) {
    f("color", &Graphic::color)("raycastTarget", &Graphic::raycastTarget);
}

// Shared by Button, Toggle, Dropdown, InputField and the bare Selectable, so that the five spell
// these entries alike. T has to derive from Selectable.
template <class T>
void selectableFields(data::Fields<T>& f) {
    f("interactable", &Selectable::interactable).method("Select", &Selectable::select);
}

}  // namespace

void registerUiComponents(data::ComponentRegistry& registry) {
    // Takes its name from a shared constant and not a literal, so other users of kUiRectType stay
    // in step with it.
    registry.add<UiRectData>(std::string(data::kUiRectType), [](data::Fields<UiRectData>& f) {
        f("anchorMin", &UiRect::anchorMin)("anchorMax", &UiRect::anchorMax)(
            "pivot", &UiRect::pivot)("anchoredPosition", &UiRect::anchoredPosition)(
            "sizeDelta", &UiRect::sizeDelta);
    });
    registry.add<CanvasData>(
        "Canvas", [](data::Fields<CanvasData>& f) { f("sortOrder", &Canvas::sortOrder); });
    registry.add<ImageData>("Image", [](data::Fields<ImageData>& f) {
        graphicFields(f);
        // The amount appears twice for two uses: the "fillAmount" field fills the holding member
        // read at creation, while bindings change the live image through "SetFillAmount".
        f("picture", &Image::picture)("fillMethod", &Image::fillMethod)(
            "fillFromEnd", &Image::fillFromEnd)("fillAmount", &ImageData::fillAmountData)
            .method("SetFillAmount", &Image::setFillAmount);
    });
    registry.add<TextData>("Text", [](data::Fields<TextData>& f) {
        graphicFields(f);
        // Only "text" goes through a holding member, because it is applied by setText. The other
        // entries point straight at members of Text.
        f("text", &TextData::textData)("fontSize", &Text::fontSize)(
            "minFontSize", &Text::minFontSize)("richText", &Text::richText)(
            "alignment", &Text::alignment)("shadowColor", &Text::shadowColor)("shadowOffset",
                                                                              &Text::shadowOffset);
    });
    // Registered as it is, without a data-made form, because each of its entries is a plain
    // member.
    registry.add<ButtonLook>("ButtonLook", [](data::Fields<ButtonLook>& f) {
        f("normal", &ButtonLook::normal)("pressed", &ButtonLook::pressed)(
            "disabledColor", &ButtonLook::disabledColor)("pressedDrop", &ButtonLook::pressedDrop);
    });
    registry.add<ButtonData>("Button", [](data::Fields<ButtonData>& f) {
        selectableFields(f);
        // The field fills the list of bindings and not the onClick event itself; onCreate joins
        // the two.
        f("onClick", &ButtonData::onClickData).method("Press", &Button::press);
    });
    registry.add<ToggleData>("Toggle", [](data::Fields<ToggleData>& f) {
        selectableFields(f);
        // "isOn" names the holding member, so it counts at creation. A binding that flips the
        // toggle later calls "SetIsOn".
        f("isOn", &ToggleData::isOnData)("checkmark", &Toggle::checkmark)(
            "onValueChanged", &ToggleData::onValueChangedData)
            .method("SetIsOn", &Toggle::setIsOn);
    });
    registry.add<DropdownData>("Dropdown", [](data::Fields<DropdownData>& f) {
        selectableFields(f);
        // "options" and "value" fill holding members that onCreate applies in that order, whatever
        // their order in data. "captionText" and "itemHeight" are set on the control directly.
        f("captionText", &Dropdown::captionText)("options", &DropdownData::optionsData)(
            "value", &DropdownData::valueData)("itemHeight", &Dropdown::itemHeight)(
            "onValueChanged", &DropdownData::onValueChangedData)
            .method("Show", &Dropdown::show)
            .method("Hide", &Dropdown::hide)
            .method("SetValue", &Dropdown::setValue);
    });
    registry.add<InputFieldData>("InputField", [](data::Fields<InputFieldData>& f) {
        selectableFields(f);
        // "text" is the content the field starts with, held until creation, whereas
        // "textComponent" is set directly on the base.
        f("text", &InputFieldData::textData)("textComponent", &InputField::textComponent)(
            "placeholder", &InputField::placeholder)("contentType", &InputField::contentType)(
            "characterLimit", &InputField::characterLimit)("multiLine", &InputField::multiLine)(
            "onValueChanged", &InputFieldData::onValueChangedData)("onEndEdit",
                                                                   &InputFieldData::onEndEditData)
            .method("SetText", &InputField::setText);
    });
    registry.add<ScrollViewData>("ScrollView", [](data::Fields<ScrollViewData>& f) {
        // The drag events have holding lists, while the content and the two directions are written
        // straight to the base. The shared Selectable entries are not offered here.
        f("content", &ScrollView::content)("horizontal", &ScrollView::horizontal)(
            "vertical", &ScrollView::vertical)("onBeginDrag", &ScrollViewData::onBeginDragData)(
            "onEndDrag", &ScrollViewData::onEndDragData);
    });
    registry.add<SelectEventsData>("SelectEvents", [](data::Fields<SelectEventsData>& f) {
        f("onSelect", &SelectEventsData::onSelectData)("onDeselect",
                                                       &SelectEventsData::onDeselectData);
    });
    registry.add<SelectableData>("Selectable",
                                 [](data::Fields<SelectableData>& f) { selectableFields(f); });
    // Takes no field function, so the mask is registered without fields or methods of its own.
    registry.addPlain<RectMaskData>("RectMask");
    registry.add<PanelData>("Panel", [](data::Fields<PanelData>& f) {
        // Offers methods and no fields: data can't configure a panel here, but a binding on
        // another control can show or hide it.
        f.method("Show", &Panel::show)
            .method("Hide", &Panel::hide)
            .method("Toggle", &Panel::toggle)
            .method("SetShown", &Panel::setShown);
    });
}

}  // namespace platform::engine::ui
