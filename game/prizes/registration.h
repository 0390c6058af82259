#pragma once
// Registers the catalog's scene components with the data registry: "DataBase". Before
// the first data load.

namespace platform::engine::data {
class ComponentRegistry;
}

namespace game {

void registerPrizesComponents(platform::engine::data::ComponentRegistry& registry);

}  // namespace game
