#pragma once
// A scroll view: dragging on it (or on anything inside it that does not take drags
// itself) moves the content's anchored position with the finger along the enabled axes.
// onBeginDrag and onEndDrag mark when a finger takes and leaves the content (what a
// snap-to-centre strip binds to); onValueChanged reports the content's new position.

#include "platform/engine/ref.h"
#include "platform/engine/ui/events.h"
#include "platform/engine/ui/ui_rect.h"
#include "platform/thread/handler_list.h"

namespace platform::engine::ui {

class ScrollView : public Component, public DragHandler {
  public:
    Ref<UiRect> content;
    bool horizontal = true;
    bool vertical = true;

    HandlerList<void()> onBeginDragging;
    HandlerList<void()> onEndDragging;
    HandlerList<void(Vec2)> onValueChanged;  // content's anchored position

    bool dragging() const { return dragging_; }

    void onBeginDrag(const PointerEvent& event) override;
    void onDrag(const PointerEvent& event) override;
    void onEndDrag(const PointerEvent& event) override;

  private:
    bool dragging_ = false;
};

}  // namespace platform::engine::ui
