/*
 * Derives a unit kind's values at its level and saves that level. The results are stored rather
 * than computed when read, so after a change to Lv, a base or an added value they stay old until
 * 數值計算 runs again. Reading a record from data does this through validateFields; other code that
 * changes Lv must call it itself.
 */
#include "game/progression/character_item.h"

#include "game/progression/progression_saves.h"
#include "platform/engine/data/fields.h"

namespace game {
namespace {

// base + add x level in 32-bit integers: wraps around as the cloud's int32 values would,
// instead of overflowing.
std::int32_t atLevel(std::int32_t base, std::int32_t add, std::int32_t level) {
    // Unsigned arithmetic wraps where signed overflow would be undefined. Base 100, add 20, level
    // 3 gives 160; base 2147483647, add 1, level 1 gives -2147483648.
    const auto sum = static_cast<std::uint32_t>(base) +
                     static_cast<std::uint32_t>(add) * static_cast<std::uint32_t>(level);
    return static_cast<std::int32_t>(sum);
}

}  // namespace

// Level 0 yields the bare base values, and Lv is not limited to MaxLv here.
void CharacterItem::數值計算() {
    FinallyHp = atLevel(Hp, AddHp, Lv);
    FinallyDamage = atLevel(Damage, AddDamage, Lv);
    FinallyMoney = atLevel(Money, AddMoney, Lv);
}

void CharacterItem::儲存河狸LV() const {
    if (ProgressionSaves* saves = progressionSaves()) {
        saves->SetItemAttribute(Name, std::to_string(Lv));
    }
}

// The derived values are not registered, since validateFields computes them from these fields.
void CharacterItem::describe(data::Fields<CharacterItem>& f) {
    f("Name", &CharacterItem::Name)("Character", &CharacterItem::Character)(
        "HouseLayer", &CharacterItem::HouseLayer)("Lv", &CharacterItem::Lv)(
        "MaxLv", &CharacterItem::MaxLv)("Money", &CharacterItem::Money)(
        "AddDamage", &CharacterItem::AddDamage)("AddHp", &CharacterItem::AddHp)(
        "AddMoney", &CharacterItem::AddMoney)("TeamNumber", &CharacterItem::TeamNumber)(
        "Speed", &CharacterItem::Speed)("Damage", &CharacterItem::Damage)("Hp", &CharacterItem::Hp)(
        "MaxRecoveryTime", &CharacterItem::MaxRecoveryTime)("DieTime", &CharacterItem::DieTime)(
        "cost", &CharacterItem::cost)("MaxCD", &CharacterItem::MaxCD)(
        "DieMoney", &CharacterItem::DieMoney)("HitForce", &CharacterItem::HitForce)(
        "MaxHitNumber", &CharacterItem::MaxHitNumber)("Direction", &CharacterItem::Direction)(
        "方向", &CharacterItem::方向)("EnemyLayer", &CharacterItem::EnemyLayer);
}

void CharacterItem::validateFields(data::ReadContext&) {
    數值計算();
}

}  // namespace game
