/*
 * Composes local values along the parent chain on every call, with nothing cached, so a change to
 * an ancestor shows at the next read and the cost grows with depth.
 */
#include "platform/engine/transform.h"

#include <cmath>
#include <numbers>

#include "platform/engine/game_object.h"

namespace platform::engine {
namespace {

struct Placement {
    Vec3 position;
    float rotation = 0;  // degrees
    float scaleX = 1;
    float scaleY = 1;
};

// Scales, then rotates, then translates. With a parent at (10, 0), rotated 90 degrees and scaleX
// 2, local (3, 0) becomes (6, 0), then (0, 6), then (10, 6).
Vec3 apply(const Placement& parent, const Vec3& local) {
    const double radians = parent.rotation * std::numbers::pi / 180.0;
    const double x = local.x * parent.scaleX;
    const double y = local.y * parent.scaleY;
    return Vec3{
        static_cast<float>(parent.position.x + x * std::cos(radians) - y * std::sin(radians)),
        static_cast<float>(parent.position.y + x * std::sin(radians) + y * std::cos(radians)),
        parent.position.z + local.z};
}

Placement placementOf(const GameObject* object) {
    if (object == nullptr) {
        // Above the root: an identity placement, which ends the recursion.
        return {};
    }
    const Placement parent = placementOf(object->parent());
    const Transform& t = object->transform();
    return Placement{apply(parent, t.localPosition), parent.rotation + t.localRotationDegrees,
                     parent.scaleX * t.localScale.x, parent.scaleY * t.localScale.y};
}

}  // namespace

Vec3 Transform::position() const {
    return placementOf(owner_).position;
}

float Transform::rotationDegrees() const {
    return placementOf(owner_).rotation;
}

// Undoes apply step by step in reverse: with the parent of apply's example, world (10, 6) gives
// (0, 6), then (6, 0), then local x 3.
void Transform::setPosition(const Vec3& world) {
    const Placement parent = placementOf(owner_->parent());
    const double radians = -parent.rotation * std::numbers::pi / 180.0;
    const double dx = world.x - parent.position.x;
    const double dy = world.y - parent.position.y;
    const double rx = dx * std::cos(radians) - dy * std::sin(radians);
    const double ry = dx * std::sin(radians) + dy * std::cos(radians);
    // A zero scale cannot be divided out, so the local coordinate becomes 0.
    localPosition.x = parent.scaleX == 0 ? 0 : static_cast<float>(rx / parent.scaleX);
    localPosition.y = parent.scaleY == 0 ? 0 : static_cast<float>(ry / parent.scaleY);
    localPosition.z = world.z - parent.position.z;
}

}  // namespace platform::engine
