#pragma once
// Registers the render components with the data registry: "Sprite" (picture, color,
// width, height, sortingOrder, flipX).

namespace platform::engine::data {
class ComponentRegistry;
}

namespace platform::engine::render {

void registerRenderComponents(data::ComponentRegistry& registry);

}  // namespace platform::engine::render
