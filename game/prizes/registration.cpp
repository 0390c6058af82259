#include "game/prizes/registration.h"

#include "game/prizes/data_base.h"
#include "game/prizes/merchant_adjust_manager.h"
#include "game/prizes/trade_relay.h"
#include "platform/engine/data/component_registry.h"

namespace game {

void registerPrizesComponents(platform::engine::data::ComponentRegistry& registry) {
    registry.add<DataBase>("DataBase");
    registry.add<交易傳遞>("交易傳遞");
    registry.add<商家調整Manager>("商家調整Manager");
}

}  // namespace game
