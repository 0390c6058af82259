/*
 * Keeps the chosen index and the caption in step, and builds the open list as a separate object
 * tree, made anew by show and destroyed by hide. refreshCaption indexes options_ with value_, so
 * value_ must stay in range whenever there are entries. The list's handlers reach the dropdown
 * through a Ref and check it, so they do nothing once it has gone. A tap on an item chooses and
 * closes; a tap beside the items reaches the blocker, which only closes.
 */
#include "platform/engine/ui/dropdown.h"

#include <algorithm>

#include "platform/engine/engine.h"
#include "platform/engine/game_object.h"
#include "platform/engine/ui/button.h"
#include "platform/engine/ui/canvas.h"
#include "platform/engine/ui/image.h"
#include "platform/engine/ui/ui_rect.h"

namespace platform::engine::ui {
namespace {

// The full-screen catcher under an open list: a tap beside the list closes it.
class ListBlocker : public Component, public PointerClickHandler {
  public:
    explicit ListBlocker(Dropdown& owner) : owner_(owner) {}
    void onPointerClick(const PointerEvent&) override {
        if (Dropdown* dropdown = owner_.get()) {
            dropdown->hide();
        }
    }

  private:
    Ref<Dropdown> owner_;
};

}  // namespace

void Dropdown::addOptions(const std::vector<std::string>& entries) {
    options_.insert(options_.end(), entries.begin(), entries.end());
    refreshCaption();
}

void Dropdown::clearOptions() {
    // Closed first, because the open list's buttons hold indices into the entries about to go.
    hide();
    options_.clear();
    value_ = 0;
    refreshCaption();
}

int Dropdown::clamp(int index) const {
    // std::clamp needs a lower bound no greater than the upper one, and an empty list would give
    // it 0 and -1. With 3 entries, 7 becomes 2 and -1 becomes 0.
    if (options_.empty()) {
        return 0;
    }
    return std::clamp(index, 0, static_cast<int>(options_.size()) - 1);
}

void Dropdown::setValue(int index) {
    const int previous = value_;
    setValueWithoutNotify(index);
    // Compared after clamping: with 3 entries and value 2, setValue(9) stores 2 again and runs no
    // handler.
    if (value_ != previous) {
        onValueChanged.invoke(value_);
    }
}

void Dropdown::setValueWithoutNotify(int index) {
    value_ = clamp(index);
    refreshCaption();
}

std::string Dropdown::caption() const {
    const Text* shown = captionText.get();
    return shown != nullptr ? shown->text() : std::string();
}

void Dropdown::refreshCaption() {
    if (Text* shown = captionText.get()) {
        shown->setText(options_.empty() ? std::string()
                                        : options_[static_cast<std::size_t>(value_)]);
    }
}

void Dropdown::onPointerClick(const PointerEvent&) {
    if (!acceptsInput()) {
        return;
    }
    if (expanded()) {
        hide();
    } else {
        show();
    }
}

void Dropdown::show() {
    // A second list would overwrite list_, and hide could no longer reach the first.
    if (expanded() || !acceptsInput()) {
        return;
    }
    const UiRect* own = gameObject().getComponent<UiRect>();
    const Rect anchor = own != nullptr ? own->rect() : canvasRectOf(gameObject());
    const Text* caption = captionText.get();
    const int fontSize = caption != nullptr ? caption->fontSize : 24;

    // Created without a parent, because a canvas inside another canvas's tree is not sorted on its
    // own and listSortOrder would have no effect. The list is thus no child of the dropdown's
    // object, and hide has to destroy it.
    GameObject& root = engine().createObject(gameObject().name() + " List");
    root.addComponent<Canvas>().sortOrder = listSortOrder;
    auto& blocker = root.addComponent<Image>();
    // Invisible, but the hit test looks at rectangles and not at alpha, so taps can still land
    // here.
    blocker.color = Color{0, 0, 0, 0};
    root.addComponent<ListBlocker>(*this);

    GameObject& panel = engine().createObject("Items", &root);
    auto& panelRect = panel.addComponent<UiRect>();
    panelRect.anchorMin = panelRect.anchorMax = {0, 0};
    // With its pivot at the top left, the panel hangs down from the dropdown's lower left corner;
    // 3 entries of height 40 make it 120 high.
    panelRect.pivot = {0, 1};
    panelRect.anchoredPosition = {anchor.x, anchor.y};
    const auto count = static_cast<float>(options_.size());
    panelRect.sizeDelta = {anchor.width, count * itemHeight};
    panel.addComponent<Image>().color = Color{40, 40, 48, 255};

    items_.clear();
    for (std::size_t i = 0; i < options_.size(); ++i) {
        GameObject& item = engine().createObject("Item " + std::to_string(i), &panel);
        auto& itemRect = item.addComponent<UiRect>();
        itemRect.anchorMin = {0, 1};
        itemRect.anchorMax = {1, 1};
        itemRect.pivot = {0.5F, 1};
        // Entries run downwards from the panel's top edge: with itemHeight 40, entry 2 starts at
        // -80.
        itemRect.anchoredPosition = {0, -static_cast<float>(i) * itemHeight};
        itemRect.sizeDelta = {0, itemHeight};
        auto& background = item.addComponent<Image>();
        background.color =
            static_cast<int>(i) == value_ ? Color{90, 90, 120, 255} : Color{60, 60, 72, 255};
        auto& button = item.addComponent<Button>();
        Ref<Dropdown> self(*this);
        const int index = static_cast<int>(i);
        button.onClick
            .attach([self, index] {
                if (Dropdown* dropdown = self.get()) {
                    dropdown->setValue(index);
                    dropdown->hide();
                }
            })
            .release();  // the button and its list go with the open list
        GameObject& label = engine().createObject("Label", &item);
        label.addComponent<UiRect>().stretch(6);
        auto& text = label.addComponent<Text>();
        text.fontSize = fontSize;
        text.richText = false;
        text.alignment = TextAlignment::middleLeft;
        // Leaves the item's Image behind the label as the graphic that a tap hits.
        text.raycastTarget = false;
        text.setText(options_[i]);
        items_.emplace_back(item);
    }
    list_ = Ref<GameObject>(root);
}

void Dropdown::hide() {
    if (GameObject* root = list_.get()) {
        root->setActive(false);  // gone from drawing and taps at once
        root->destroy();
    }
    // From here expanded() is false, so show can build a new list straight away.
    list_.reset();
    items_.clear();
}

std::vector<GameObject*> Dropdown::itemObjects() const {
    std::vector<GameObject*> objects;
    for (const auto& item : items_) {
        if (GameObject* object = item.get()) {
            objects.push_back(object);
        }
    }
    return objects;
}

}  // namespace platform::engine::ui
