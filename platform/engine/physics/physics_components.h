#pragma once
// Registers the physics components with the data registry under the names scene data
// uses: "Body", "BoxCollider", "CircleCollider", "Camera".

namespace platform::engine::data {
class ComponentRegistry;
}

namespace platform::engine::physics {

void registerComponents(data::ComponentRegistry& registry);

}  // namespace platform::engine::physics
