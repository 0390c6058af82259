#pragma once
// A picture in the game world (a unit, a base, the ground): centred on its object's
// position, `width` x `height` world units (times the object's own scale), tinted by
// `color`. Sprites are drawn under the UI, by ascending sortingOrder, equal orders in
// creation order. An animation may change `picture` from frame to frame.

#include <string>

#include "platform/engine/component.h"
#include "platform/engine/ui/color.h"

namespace platform::engine::render {

class Sprite : public Component {
  public:
    std::string picture;  // empty: a plain rectangle of `color`
    ui::Color color = ui::kWhite;
    float width = 1;  // world units
    float height = 1;
    int sortingOrder = 0;
    bool flipX = false;
};

}  // namespace platform::engine::render
