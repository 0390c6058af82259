/*
 * Binds the fields of a level record to their keys in the data, each spelled like its member.
 */
#include "game/progression/level_stamina_cost.h"

#include "platform/engine/data/fields.h"

namespace game {

void 關卡體力消耗::describe(data::Fields<關卡體力消耗>& f) {
    f("關卡所需體力", &關卡體力消耗::關卡所需體力)("XP", &關卡體力消耗::XP)(
        "EnemyNumber", &關卡體力消耗::EnemyNumber)(
        "EnemyHouseNumber", &關卡體力消耗::EnemyHouseNumber)("HP", &關卡體力消耗::HP)(
        "LV", &關卡體力消耗::LV)("胡蘿蔔", &關卡體力消耗::胡蘿蔔);
}

}  // namespace game
