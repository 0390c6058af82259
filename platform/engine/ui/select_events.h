#pragma once
// Handler lists for the selection focus of any object (a card on a strip that the game
// selects in code): scene data binds game operations to them.

#include "platform/engine/component.h"
#include "platform/engine/ui/events.h"
#include "platform/thread/handler_list.h"

namespace platform::engine::ui {

class SelectEvents : public Component, public SelectionListener {
  public:
    HandlerList<void()> onSelected;
    HandlerList<void()> onDeselected;

    void onSelect() override { onSelected.invoke(); }
    void onDeselect() override { onDeselected.invoke(); }
};

}  // namespace platform::engine::ui
