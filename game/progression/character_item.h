#pragma once
// One unit kind (a data record asset): its base values, its level, what each level adds,
// and the values derived from them. The catalog holds the player's kinds and the enemy
// kinds as shared records, so a level set on one (the cloud record, an upgrade, a level's
// enemy level) is seen by everything that holds it. Game thread.

#include <cstdint>
#include <string>

#include "platform/engine/data/fields_fwd.h"
#include "platform/engine/object_template.h"

namespace platform::engine::data {
class ReadContext;
}

namespace game {

namespace data = platform::engine::data;

struct CharacterItem {
    std::string Name;  // the catalog's key and the unit's attribute in the cloud record
    platform::engine::ObjectTemplate Character;  // the unit a battle creates
    data::LayerMask HouseLayer;
    std::int32_t Lv = 0;
    std::int32_t MaxLv = 0;
    std::int32_t Money = 0;  // base upgrade price, in experience
    std::int32_t AddDamage = 0;
    std::int32_t AddHp = 0;
    std::int32_t AddMoney = 0;
    std::int32_t FinallyHp = 0;      // derived: hit points at Lv
    std::int32_t FinallyDamage = 0;  // derived: damage per blow at Lv
    std::int32_t FinallyMoney = 0;   // derived: price of the next upgrade
    std::int32_t TeamNumber = 0;
    float Speed = 0;  // world units per second along the lane, signed
    std::int32_t Damage = 0;
    std::int32_t Hp = 0;
    float MaxRecoveryTime = 0;  // seconds between blows
    float DieTime = 0;          // seconds from death to removal
    std::int32_t cost = 0;      // battle money per unit
    float MaxCD = 0;            // seconds of the unit button's cooldown
    std::int32_t DieMoney = 0;  // battle money the player gains when this enemy dies
    float HitForce = 0;         // knock-back strength
    std::int32_t MaxHitNumber = 0;
    float Direction = 0;  // length of the detection ray, world units
    data::Vec2 方向;      // direction of the detection ray; knock-back pushes the other way
    data::LayerMask EnemyLayer;

    // Value calculation: FinallyHp, FinallyDamage and FinallyMoney from Lv, with the
    // wrap-around of 32-bit integers.
    void 數值計算();
    // Save beaver level: Lv as decimal text to the cloud record attribute named Name
    // (skipped in a game without cloud).
    void 儲存河狸LV() const;

    static void describe(data::Fields<CharacterItem>& f);
    // A record read from data starts with its derived values in line with its Lv.
    void validateFields(data::ReadContext& context);
};

}  // namespace game
