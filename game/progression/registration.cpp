/*
 * Ties the "type" strings of scene data to component classes; a name changed here must change in
 * the data too.
 */
#include "game/progression/registration.h"

#include "game/progression/consumption_value.h"
#include "game/progression/game_manager.h"
#include "platform/engine/data/component_registry.h"

namespace game {

void registerProgressionComponents(platform::engine::data::ComponentRegistry& registry) {
    registry.add<GameManager>("GameManager");
    registry.add<ConsumptionValue>("ConsumptionValue");
}

}  // namespace game
