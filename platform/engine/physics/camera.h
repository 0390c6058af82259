#pragma once
// The view onto the world: world units (what transforms and physics use) map to window
// pixels through the camera. The camera's object position is the world point at the
// centre of the view; `pixelsPerUnit` world-to-pixel scale; pixel y grows downwards from
// the top-left corner. Game thread.

#include "platform/engine/component.h"
#include "platform/engine/data/fields_fwd.h"
#include "platform/engine/transform.h"

namespace platform::engine::physics {

using data::Vec2;

class Camera : public Component {
  public:
    float pixelsPerUnit() const { return pixelsPerUnit_; }
    void setPixelsPerUnit(float pixels) { pixelsPerUnit_ = pixels > 0 ? pixels : pixelsPerUnit_; }
    const data::Colour& background() const { return background_; }
    // Cameras draw in rising order.
    int order() const { return order_; }

    // Pixel position of `world` in a view of `viewportPixels` (width, height).
    Vec2 worldToPixel(const Vec3& world, Vec2 viewportPixels) const;
    // The world point (z = 0) shown at `pixel`.
    Vec3 pixelToWorld(Vec2 pixel, Vec2 viewportPixels) const;
    // Half the view's height in world units.
    float halfHeightWorld(Vec2 viewportPixels) const {
        return viewportPixels.y / 2 / pixelsPerUnit_;
    }

    // The active camera of lowest order, nullptr when none.
    static Camera* main(Engine& engine);

    static void describe(data::Fields<Camera>& f);

  private:
    float pixelsPerUnit_ = 100;
    data::Colour background_{0, 0, 0, 1};
    int order_ = 0;
};

}  // namespace platform::engine::physics
