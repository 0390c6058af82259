#pragma once
// Registers the physics components with the data registry under the names scene data
// uses: "Body", "BoxCollider", "CircleCollider", "Camera".

#include "platform/engine/data/component_registry.h"

namespace platform::engine::physics {

void registerComponents(data::ComponentRegistry& registry);

}  // namespace platform::engine::physics
