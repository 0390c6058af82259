#pragma once
// One prize (a data record asset): which store gives it, its weight in the lottery, the
// counts held by the player and stocked by the store, and, for the lottery's rewards, the
// carrots, experience or stamina it pays at once. A prize with none of the three reward
// flags is a physical prize collected at a store. Game thread.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/engine/data/fields_fwd.h"

namespace game {

namespace data = platform::engine::data;

struct PrizeItem {
    // The head store's name for prizes from the cloud; a branch's full name on the
    // entries of a branch's list.
    std::string storeName;
    std::string prizeString;    // the prize's name: key of the catalog, the bag and the cloud
    float 抽獎機率 = 0;         // draw weight now; 0 while sold out
    float Bake抽獎機率 = 0;     // draw weight as loaded, restored when available again
    std::int32_t 數量 = 0;      // count: how many the player holds
    std::int32_t Quantity = 0;  // the store's stock left to give out
    bool 已售完 = false;        // sold out: the store reported none left
    std::int32_t 胡蘿蔔 = 0;    // carrots paid, when is胡蘿蔔
    std::int32_t xp = 0;        // experience paid, when isXp
    std::int32_t 體力 = 0;      // stamina paid, when is體力
    bool is體力 = false;
    bool isXp = false;
    bool is胡蘿蔔 = false;
    // Branch prizes: on a branch entry of the catalog, that branch's prizes.
    std::vector<std::shared_ptr<PrizeItem>> 分店獎品;

    static void describe(data::Fields<PrizeItem>& f);
};

}  // namespace game
