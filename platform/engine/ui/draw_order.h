#pragma once
// The UI's graphics in the order they are drawn, back to front: canvases by sort order
// (equal orders in creation order), then each canvas's tree depth first, a parent before
// its children, children in order. Only graphics that are enabled on objects active in
// the hierarchy are listed. Hit-testing walks the same list from the front, so what is
// drawn on top is what a tap reaches. Game thread only.

#include <vector>

#include "platform/engine/ui/geometry.h"

namespace platform::engine {
class Engine;
class GameObject;
}  // namespace platform::engine

namespace platform::engine::ui {

class Graphic;

struct DrawItem {
    GameObject* object = nullptr;
    Graphic* graphic = nullptr;
    Rect rect;  // canvas units
    bool clipped = false;
    Rect clip;  // when clipped: the RectMask rectangles of its parents, intersected
};

std::vector<DrawItem> collectDrawOrder(const Engine& engine);

// The front-most graphic that catches touches at `point` (inside its clip), or nullptr.
const DrawItem* hitTest(const std::vector<DrawItem>& order, Vec2 point);

}  // namespace platform::engine::ui
