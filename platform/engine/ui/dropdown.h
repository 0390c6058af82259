#pragma once
// A single-choice drop-down list: entries (texts), the chosen entry's index and a caption
// showing the chosen entry. A tap opens the list above everything else (a canvas of its
// own, sort order listSortOrder) with one button per entry; tapping an entry chooses it
// and closes the list, tapping anywhere else closes it. Game thread only.

#include <string>
#include <vector>

#include "platform/engine/ref.h"
#include "platform/engine/ui/selectable.h"
#include "platform/engine/ui/text.h"
#include "platform/thread/handler_list.h"

namespace platform::engine::ui {

class Dropdown : public Selectable, public PointerClickHandler {
  public:
    Ref<Text> captionText;
    float itemHeight = 40;  // canvas units per entry of the open list
    int listSortOrder = 30000;

    HandlerList<void(int)> onValueChanged;

    const std::vector<std::string>& options() const { return options_; }
    // Appends entries; the caption is refreshed.
    void addOptions(const std::vector<std::string>& entries);
    void addOption(std::string entry) { addOptions({std::move(entry)}); }
    // Removes every entry; the choice becomes 0 and the caption empty. No notification.
    void clearOptions();

    // Index of the chosen entry (0 when the list is empty).
    int value() const { return value_; }
    // Chooses an entry, clamped to the entries; runs onValueChanged when it changed.
    void setValue(int index);
    void setValueWithoutNotify(int index);
    // The caption's text ("" without a caption).
    std::string caption() const;

    bool expanded() const { return list_.get() != nullptr; }
    void show();
    void hide();
    // The open list's entry buttons' objects, in entry order (empty when closed).
    std::vector<GameObject*> itemObjects() const;

    void onPointerClick(const PointerEvent&) override;

  protected:
    void onStart() override { refreshCaption(); }
    void onDestroy() override { hide(); }

  private:
    int clamp(int index) const;
    void refreshCaption();

    std::vector<std::string> options_;
    int value_ = 0;
    Ref<GameObject> list_;
    std::vector<Ref<GameObject>> items_;
};

}  // namespace platform::engine::ui
