/*
 * Builds a flat back-to-front list of graphics and searches it from the other end for taps.
 * collectDrawOrder picks and sorts the outermost canvases, and visit walks each tree, handing the
 * clip down so that siblings do not affect one another. The list is a snapshot: it holds raw
 * pointers and does not follow later changes to the scene.
 */
#include "platform/engine/ui/draw_order.h"

#include <algorithm>

#include "platform/engine/engine.h"
#include "platform/engine/game_object.h"
#include "platform/engine/ui/canvas.h"
#include "platform/engine/ui/graphic.h"
#include "platform/engine/ui/rect_mask.h"
#include "platform/engine/ui/ui_rect.h"

namespace platform::engine::ui {
namespace {

void visit(GameObject& object, bool clipped, const Rect& clip, std::vector<DrawItem>& out) {
    // An inactive object hides its whole subtree, whereas a disabled graphic hides only itself, as
    // its children are still visited.
    if (!object.activeSelf() || object.isDestroyed()) {
        return;
    }
    const Rect rect = canvasRectOf(object);
    if (Graphic* graphic = object.getComponent<Graphic>();
        graphic != nullptr && graphic->enabled()) {
        out.push_back({&object, graphic, rect, clipped, clip});
    }
    bool childClipped = clipped;
    Rect childClip = clip;
    if (const RectMask* mask = object.getComponent<RectMask>();
        mask != nullptr && mask->enabled()) {
        // The mask's own graphic was listed above with the incoming clip; only the children get
        // the narrower one. A clip from x 0 to 100 and a mask from 60 to 150 leave 60 to 100.
        childClip = clipped ? clip.intersect(rect) : rect;
        childClipped = true;
    }
    for (GameObject* child : object.children()) {
        visit(*child, childClipped, childClip, out);
    }
}

// A nested canvas is reached by visit from the outer one, so listing it as well would add its
// graphics twice.
bool insideAnotherCanvas(const GameObject& object) {
    for (const GameObject* above = object.parent(); above != nullptr; above = above->parent()) {
        if (above->getComponent<Canvas>() != nullptr) {
            return true;
        }
    }
    return false;
}

}  // namespace

std::vector<DrawItem> collectDrawOrder(const Engine& engine) {
    std::vector<Canvas*> canvases;
    for (Canvas* canvas : engine.findComponents<Canvas>()) {
        if (canvas->enabled() && !insideAnotherCanvas(canvas->gameObject())) {
            canvases.push_back(canvas);
        }
    }
    // findComponents lists in creation order; a stable sort keeps it for equal orders.
    std::stable_sort(canvases.begin(), canvases.end(),
                     [](const Canvas* a, const Canvas* b) { return a->sortOrder < b->sortOrder; });
    std::vector<DrawItem> order;
    for (Canvas* canvas : canvases) {
        visit(canvas->gameObject(), false, Rect{}, order);
    }
    return order;
}

const DrawItem* hitTest(const std::vector<DrawItem>& order, Vec2 point) {
    for (auto it = order.rbegin(); it != order.rend(); ++it) {
        if (!it->graphic->raycastTarget || !it->rect.contains(point)) {
            continue;
        }
        if (it->clipped && !it->clip.contains(point)) {
            continue;
        }
        // Points into order, so it is valid only while that vector lives unchanged.
        return &*it;
    }
    return nullptr;
}

}  // namespace platform::engine::ui
