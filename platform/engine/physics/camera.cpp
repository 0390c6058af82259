/*
 * Converts points between world units and window pixels, and picks the main camera. Only the
 * object's position and pixelsPerUnit_ enter the mapping; its rotation and scale are ignored.
 */
#include "platform/engine/physics/camera.h"

#include "platform/engine/data/fields.h"
#include "platform/engine/engine.h"

namespace platform::engine::physics {

void Camera::describe(data::Fields<Camera>& f) {
    f("pixelsPerUnit", &Camera::pixelsPerUnit_)("background", &Camera::background_)(
        "order", &Camera::order_);
}

Vec2 Camera::worldToPixel(const Vec3& world, Vec2 viewportPixels) const {
    const Vec3 centre = gameObject().transform().position();
    // At 100 pixels per unit, with the camera at the origin and an 800 by 600 view, world (1, 1)
    // lands on pixel (500, 200). Y is subtracted because pixels count downwards.
    return {viewportPixels.x / 2 + (world.x - centre.x) * pixelsPerUnit_,
            viewportPixels.y / 2 - (world.y - centre.y) * pixelsPerUnit_};
}

Vec3 Camera::pixelToWorld(Vec2 pixel, Vec2 viewportPixels) const {
    const Vec3 centre = gameObject().transform().position();
    return {centre.x + (pixel.x - viewportPixels.x / 2) / pixelsPerUnit_,
            centre.y - (pixel.y - viewportPixels.y / 2) / pixelsPerUnit_, 0};
}

Camera* Camera::main(Engine& engine) {
    Camera* best = nullptr;
    for (Camera* camera : engine.findComponents<Camera>()) {
        // The strict comparison keeps the first camera found when orders are equal.
        if (camera->isActiveAndEnabled() && (best == nullptr || camera->order_ < best->order_)) {
            best = camera;
        }
    }
    return best;
}

}  // namespace platform::engine::physics
