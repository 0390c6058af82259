/*
 * Makes the four physics components available to scene data by filling the registry passed in; a
 * lookup of their names before this call cannot rely on them.
 */
#include "platform/engine/physics/physics_components.h"

#include "platform/engine/data/component_registry.h"
#include "platform/engine/physics/body.h"
#include "platform/engine/physics/camera.h"
#include "platform/engine/physics/collider.h"

namespace platform::engine::physics {

void registerComponents(data::ComponentRegistry& registry) {
    registry.add<Body>("Body");
    registry.add<BoxCollider>("BoxCollider");
    registry.add<CircleCollider>("CircleCollider");
    registry.add<Camera>("Camera");
}

}  // namespace platform::engine::physics
