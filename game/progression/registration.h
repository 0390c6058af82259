#pragma once
// Registers progression's scene components with the data registry: "GameManager" and
// "ConsumptionValue". Before the first data load.

namespace platform::engine::data {
class ComponentRegistry;
}

namespace game {

void registerProgressionComponents(platform::engine::data::ComponentRegistry& registry);

}  // namespace game
