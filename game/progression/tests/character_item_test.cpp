// Unit records: the derived values, a record read from data, and the level save.

#include "game/progression/character_item.h"

#include <gtest/gtest.h>

#include <limits>

#include "game/progression/tests/progression_fixture.h"
#include "platform/engine/data/component_registry.h"
#include "platform/engine/data/data_loader.h"

namespace game::testing {
namespace {

// Health, damage and money share one rule, base + add x level, so each case feeds the same numbers
// to all three: 100 + 20 x 3 = 160, and a negative add lowers the value, 50 - 5 x 4 = 30.
TEST(CharacterItem, DerivedValuesFollowTheLevelIn32BitIntegers) {
    constexpr std::int32_t kMax = std::numeric_limits<std::int32_t>::max();
    struct Case {
        std::int32_t base, add, lv, expected;
    };
    const Case cases[] = {
        {100, 20, 0, 100},
        {100, 20, 3, 160},
        {50, -5, 4, 30},
        {kMax, 1, 1, std::numeric_limits<std::int32_t>::min()},  // wraps as int32 does
    };
    for (const Case& c : cases) {
        CharacterItem unit;
        unit.Lv = c.lv;
        unit.Hp = c.base;
        unit.AddHp = c.add;
        unit.Damage = c.base;
        unit.AddDamage = c.add;
        unit.Money = c.base;
        unit.AddMoney = c.add;
        // Fields set in code need this call before the derived values are read; the record loaded
        // in the next test gets them without one.
        unit.數值計算();
        EXPECT_EQ(unit.FinallyHp, c.expected) << c.base << "+" << c.add << "x" << c.lv;
        EXPECT_EQ(unit.FinallyDamage, c.expected);
        EXPECT_EQ(unit.FinallyMoney, c.expected);
    }
}

TEST(CharacterItem, ARecordReadFromDataHasItsDerivedValues) {
    platform::testing::TempDirectory root;
    std::filesystem::create_directories(root / "units");
    platform::testing::writeText(root / "units/warrior.json", R"({
        "Name": "海狸戰士", "Lv": 2, "Hp": 100, "AddHp": 20, "Damage": 20, "AddDamage": 4,
        "Money": 100, "AddMoney": 60, "Speed": 0.8, "方向": [1, 0], "EnemyLayer": ["Enemy"]})");
    // Left empty, since a record is read by its C++ type and the file names no component.
    platform::engine::data::ComponentRegistry registry;
    auto loader = platform::engine::data::DataLoader::create(registry, root.path());
    const auto unit = loader->record<CharacterItem>("units/warrior.json");
    EXPECT_EQ(unit->Name, "海狸戰士");
    // Level 2 gives 100 + 2 x 20 = 140, then 20 + 2 x 4 = 28 and 100 + 2 x 60 = 220.
    EXPECT_EQ(unit->FinallyHp, 140);
    EXPECT_EQ(unit->FinallyDamage, 28);
    EXPECT_EQ(unit->FinallyMoney, 220);
    EXPECT_EQ(unit->方向, (platform::engine::data::Vec2{1, 0}));
    EXPECT_TRUE(unit->EnemyLayer.contains(platform::engine::data::LayerTable::kEnemy));
}

TEST(CharacterItem, TheLevelIsSavedUnderTheUnitsName) {
    RecordingSaves saves;
    CharacterItem unit;
    unit.Name = "海狸弓手";
    unit.Lv = 7;
    unit.儲存河狸LV();  // no cloud: nothing to save to
    {
        // The registration lasts for this block only, so the single line expected below also
        // proves that the earlier call wrote nothing.
        ProgressionSavesRegistration registration(saves);
        unit.儲存河狸LV();
    }
    EXPECT_EQ(saves.lines, std::vector<std::string>{"海狸弓手=7"});
}

}  // namespace
}  // namespace game::testing
