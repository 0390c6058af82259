#pragma once
// Level stamina cost: what one level charges and pays and how its enemy is set up (a
// data record asset, one per level; the level map's points refer to them). Game thread.

#include <cstdint>
#include <vector>

#include "platform/engine/data/fields_fwd.h"

namespace game {

namespace data = platform::engine::data;

struct 關卡體力消耗 {
    std::int32_t 關卡所需體力 = 0;  // stamina charged on entry
    std::int32_t XP = 0;            // experience paid on victory
    // The enemy roster: indices into the catalog's enemy list; a repeat makes a kind more
    // likely.
    std::vector<std::int32_t> EnemyNumber;
    std::int32_t EnemyHouseNumber = 0;  // index of the enemy base picture
    std::int32_t HP = 0;                // arrivals the enemy base stands
    std::int32_t LV = 0;                // level of every enemy unit
    std::int32_t 胡蘿蔔 = 0;            // carrots paid on victory

    static void describe(data::Fields<關卡體力消耗>& f);
};

}  // namespace game
