#pragma once
// Registers the catalog's and the redemption screens' components with the data registry:
// "DataBase", "交易傳遞", "商家調整Manager", "等待兌換視窗", "WarehouseShelf". Before the
// first data load.

namespace platform::engine::data {
class ComponentRegistry;
}

namespace game {

void registerPrizesComponents(platform::engine::data::ComponentRegistry& registry);

}  // namespace game
