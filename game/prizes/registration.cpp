#include "game/prizes/registration.h"

#include "game/prizes/data_base.h"
#include "platform/engine/data/component_registry.h"

namespace game {

void registerPrizesComponents(platform::engine::data::ComponentRegistry& registry) {
    registry.add<DataBase>("DataBase");
}

}  // namespace game
