/*
 * Works out where UI elements lie on the logical screen. canvasRectOf and layoutOf lead to each
 * other up the chain of parents, each level placing itself in the rectangle of the one above,
 * until a Canvas or a root object supplies the screen. Nothing is stored, so each query repeats
 * the walk and sees the latest fields.
 */
#include "platform/engine/ui/ui_rect.h"

#include <cmath>

#include "platform/engine/engine.h"
#include "platform/engine/game_object.h"
#include "platform/engine/ui/canvas.h"
#include "platform/engine/ui/ui_system.h"

namespace platform::engine::ui {
namespace {

// Falls back to the default size when the engine has no UI system, so layout works without one.
Rect screenRect(const Engine& engine) {
    const UiSystem* system = engine.findSubsystem<UiSystem>();
    const Vec2 size = system != nullptr ? system->logicalSize() : kDefaultLogicalSize;
    return {0, 0, size.x, size.y};
}

Rect parentRectOf(const GameObject& object) {
    if (object.parent() == nullptr) {
        return screenRect(object.engine());
    }
    return canvasRectOf(*object.parent());
}

struct Layout {
    Rect rect;
    Vec2 pivotPoint;
};

// Example: in an 800 by 600 parent at (0, 0), with anchors and pivot 0.5, sizeDelta (100, 100) and
// anchoredPosition (10, 0), the reference is (400, 300) and the pivot point (410, 300). The
// rectangle starts at (360, 250). A local scale of 2 makes it 200 by 200 from (310, 200), with the
// pivot point unmoved.
Layout layoutOf(const UiRect& r) {
    const Rect parent = parentRectOf(r.gameObject());
    const float minX = parent.x + r.anchorMin.x * parent.width;
    const float maxX = parent.x + r.anchorMax.x * parent.width;
    const float minY = parent.y + r.anchorMin.y * parent.height;
    const float maxY = parent.y + r.anchorMax.y * parent.height;
    const float width = maxX - minX + r.sizeDelta.x;
    const float height = maxY - minY + r.sizeDelta.y;
    const Vec2 reference{minX + (maxX - minX) * r.pivot.x, minY + (maxY - minY) * r.pivot.y};
    // The object's transform moves and scales the element about its pivot (what an
    // animation of a panel or a pressed button changes); it is the identity otherwise.
    const Transform& t = r.gameObject().transform();
    const Vec2 pivotPoint =
        reference + r.anchoredPosition + Vec2{t.localPosition.x, t.localPosition.y};
    // The absolute value keeps the size from going negative when a scale mirrors the element.
    const float w = width * std::abs(t.localScale.x);
    const float h = height * std::abs(t.localScale.y);
    return {{pivotPoint.x - r.pivot.x * w, pivotPoint.y - r.pivot.y * h, w, h}, pivotPoint};
}

}  // namespace

Rect Canvas::rect() const {
    return screenRect(engine());
}

Rect canvasRectOf(const GameObject& object) {
    // Tested before UiRect, so a Canvas fills the screen even if it also has a UiRect or a parent.
    if (object.getComponent<Canvas>() != nullptr) {
        return screenRect(object.engine());
    }
    if (const UiRect* r = object.getComponent<UiRect>()) {
        return layoutOf(*r).rect;
    }
    return parentRectOf(object);
}

Rect UiRect::rect() const {
    if (gameObject().getComponent<Canvas>() != nullptr) {
        return screenRect(engine());
    }
    return layoutOf(*this).rect;
}

Vec2 UiRect::position() const {
    if (gameObject().getComponent<Canvas>() != nullptr) {
        return screenRect(engine()).center();
    }
    return layoutOf(*this).pivotPoint;
}

void UiRect::setPosition(Vec2 point) {
    // Adding the difference is enough because the pivot point moves one for one with
    // anchoredPosition, whatever the anchors. From 410 to 450 adds 40.
    anchoredPosition = anchoredPosition + (point - position());
}

Vec2 UiRect::size() const {
    const Rect r = rect();
    return {r.width, r.height};
}

void UiRect::place(Vec2 anchor, Vec2 offset, Vec2 size) {
    // Equal anchors span nothing, so sizeDelta is the whole size.
    anchorMin = anchor;
    anchorMax = anchor;
    pivot = {0.5F, 0.5F};
    anchoredPosition = offset;
    sizeDelta = size;
}

void UiRect::stretch(float inset) {
    anchorMin = {0, 0};
    anchorMax = {1, 1};
    pivot = {0.5F, 0.5F};
    anchoredPosition = {0, 0};
    // The anchors span the parent, so the delta takes the inset off twice: 10 in a parent 200 wide
    // leaves 180, starting at 10.
    sizeDelta = {-2 * inset, -2 * inset};
}

}  // namespace platform::engine::ui
