/*
 * Ties each component class to the type name that scene data uses for it, so a renamed string here
 * would no longer match the "type" entries in existing scenes.
 */
#include "game/prizes/registration.h"

#include "game/prizes/data_base.h"
#include "game/prizes/merchant_adjust_manager.h"
#include "game/prizes/trade_relay.h"
#include "game/prizes/waiting_window.h"
#include "game/prizes/warehouse_shelf.h"
#include "platform/engine/data/component_registry.h"

namespace game {

void registerPrizesComponents(platform::engine::data::ComponentRegistry& registry) {
    registry.add<DataBase>("DataBase");
    registry.add<交易傳遞>("交易傳遞");
    registry.add<商家調整Manager>("商家調整Manager");
    registry.add<等待兌換視窗>("等待兌換視窗");
    registry.add<WarehouseShelf>("WarehouseShelf");
}

}  // namespace game
