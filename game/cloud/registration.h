#pragma once
// Registers the cloud side's scene components with the data registry: "Dunvel" and
// "登入登出". Before the first data load.

namespace platform::engine::data {
class ComponentRegistry;
}

namespace game {

void registerCloudComponents(platform::engine::data::ComponentRegistry& registry);

}  // namespace game
