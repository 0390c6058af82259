/*
 * Tells the data registry which named field fills which member of a sprite.
 */
#include "platform/engine/render/render_data.h"

#include "platform/engine/data/component_registry.h"
#include "platform/engine/render/sprite.h"
#include "platform/engine/ui/ui_codecs.h"

namespace platform::engine::render {
namespace {

// Adds nothing to Sprite; the registration below can use Sprite's own member pointers because they
// convert to those of a derived class.
class SpriteData : public Sprite {};

}  // namespace

void registerRenderComponents(data::ComponentRegistry& registry) {
    registry.add<SpriteData>("Sprite", [](data::Fields<SpriteData>& f) {
        f("picture", &Sprite::picture)("color", &Sprite::color)("width", &Sprite::width)(
            "height", &Sprite::height)("sortingOrder", &Sprite::sortingOrder)("flipX",
                                                                              &Sprite::flipX);
    });
}

}  // namespace platform::engine::render
