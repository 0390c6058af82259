#pragma once
// Registers the game program's screen components with the data registry: "TitleScreen",
// "HomeScreen" and "PlaceholderScreen". Before the first data load.

namespace platform::engine::data {
class ComponentRegistry;
}

namespace beaver {

void registerScreenComponents(platform::engine::data::ComponentRegistry& registry);

}  // namespace beaver
