/*
 * Ties the type names used in scene data to the screen classes, so a name changed here has to
 * change in the data too.
 */
#include "apps/beaver/screens.h"

#include "apps/beaver/home_screen.h"
#include "apps/beaver/placeholder_screen.h"
#include "apps/beaver/title_screen.h"
#include "platform/engine/data/component_registry.h"

namespace beaver {

void registerScreenComponents(platform::engine::data::ComponentRegistry& registry) {
    registry.add<TitleScreen>("TitleScreen");
    registry.add<HomeScreen>("HomeScreen");
    registry.add<PlaceholderScreen>("PlaceholderScreen");
}

}  // namespace beaver
