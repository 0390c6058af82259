// The shipped content against what it must fit: the backend's seed (unit names, branches
// and their prizes), the catalog's lists (every level's enemies and base), the lottery's
// price, and the art the scene data names.

#include <gtest/gtest.h>

#include <fstream>
#include <nlohmann/json.hpp>
#include <set>

#include "apps/beaver/beaver_world.h"
#include "game/prizes/data_base.h"
#include "game/prizes/prize_item.h"
#include "game/progression/character_item.h"
#include "game/progression/game_manager.h"
#include "game/progression/level_stamina_cost.h"
#include "platform/engine/data/data_loader.h"
#include "platform/engine/headless_runner.h"
#include "platform/prefs/tests/temporary_data_directory.h"

namespace beaver {
namespace {

namespace fs = std::filesystem;

// Both roots are macros set by the build. Every file the tests open is a path joined onto one of
// them.
const fs::path kAssets = BEAVER_ASSETS;
const fs::path kSource = BEAVER_SOURCE_DIR;

// ordered_json keeps keys in file order, which the branch and prize comparisons rely on; plain
// json would sort them. A missing file reads as empty input, so parse throws and the calling test
// fails.
nlohmann::ordered_json readJson(const fs::path& file) {
    std::ifstream in(file);
    return nlohmann::ordered_json::parse(in);
}

// The seed's first game, and one of its item classes by name.
const nlohmann::ordered_json& seedGame() {
    // Parsed on first use and kept for the whole run, so the references that seedClass hands out
    // stay valid across tests.
    static const nlohmann::ordered_json game =
        readJson(kSource / "backend/seed/dev.json").at("games").at(0);
    return game;
}
// Scans in file order and returns the first match. It throws instead of returning null, so a
// renamed class fails the test with its name in the message.
const nlohmann::ordered_json& seedClass(const std::string& name) {
    for (const auto& itemClass : seedGame().at("itemClasses")) {
        if (itemClass.at("name") == name) {
            return itemClass;
        }
    }
    throw std::runtime_error("the seed has no item class " + name);
}

// Gives each test its own engine and world with the shipped assets loaded. Declaration order
// matters: world is built on runner's engine and records on noComponents, and destruction runs the
// other way round.
class ShippedContent : public ::testing::Test {
  protected:
    // The data directory is switched before the first step, so what that step reads or saves is
    // not a real player's. A start error is thrown because ASSERT macros cannot be used in a
    // constructor; the test then fails without running its body.
    ShippedContent() {
        platform::testing::useTemporaryDataDirectory();
        runner.step();
        if (!world.startError().empty()) {
            throw std::runtime_error(world.startError());
        }
    }
    // Both accessors dereference a singleton without a null check, so they are for use only once
    // the constructor has finished.
    const game::DataBase& catalog() const { return *game::DataBase::instance; }
    const game::GameManager& manager() const { return *game::GameManager::instance; }

    platform::engine::HeadlessRunner runner;
    BeaverWorld world{runner.engine(), kAssets};
    platform::engine::data::ComponentRegistry noComponents;
    std::shared_ptr<platform::engine::data::DataLoader> records =
        platform::engine::data::DataLoader::create(noComponents, kAssets);
};

// In the seed's player record every key except the four player-wide ones is a unit name, and its
// value is the starting level as text. Levels are compared as strings, so "1" matches Lv 1 but
// "01" would not.
TEST_F(ShippedContent, UnitsAreThePlayerRecordsUnitsAtTheirStartingLevel) {
    const nlohmann::ordered_json& defaults = seedClass("玩家紀錄").at("defaults");
    std::set<std::string> seedUnits;
    for (const auto& [name, value] : defaults.items()) {
        if (name != "Level" && name != "XP" && name != "胡蘿蔔" && name != "CurrentStamina") {
            seedUnits.insert(name);
            ASSERT_TRUE(catalog().角色字典.contains(name)) << name;
            EXPECT_EQ(std::to_string(catalog().角色字典.at(name)->Lv), value.get<std::string>());
        }
    }
    // The loop only shows that seed units are in the catalog; equal counts also catch a character
    // that the seed lacks.
    EXPECT_EQ(seedUnits.size(), catalog().characters.size());
    std::vector<std::string> enemies;
    for (const auto& enemy : catalog().Enemy) {
        enemies.push_back(enemy->Name);
    }
    // Order is part of the check, because level records refer to enemies by index into this list:
    // 0 is 水獺兵 and 3 is 熊.
    EXPECT_EQ(enemies, (std::vector<std::string>{"水獺兵", "野狼", "鱷魚", "熊"}));
}

TEST_F(ShippedContent, BranchesAreTheSeedsBranchStoresWithTheirHeadStoresPrizes) {
    std::vector<std::string> seedBranches;
    for (const auto& [store, key] : seedClass("商家金鑰").at("defaults").items()) {
        // An underscore marks a branch store; keys without one are skipped.
        if (store.find('_') != std::string::npos) {
            seedBranches.push_back(store);
        }
    }
    EXPECT_EQ(catalog().分店店名, seedBranches);
    // The two catalog lists are parallel: entry i of 分店獎品 holds the prizes of the branch named at
    // i.
    for (std::size_t i = 0; i < catalog().分店店名.size(); ++i) {
        const std::string& branch = catalog().分店店名[i];
        // The head store is the part before the first underscore, so a branch "A_1" belongs to
        // "A".
        const std::string head = branch.substr(0, branch.find('_'));
        std::vector<std::string> seedPrizes;
        for (const auto& [prize, value] : seedClass("獎品庫存").at("defaults").items()) {
            const std::string text = value.get<std::string>();
            // The owning store follows the last '@': "x@A" gives "A". Without an '@', rfind
            // returns npos, adding 1 wraps to 0, and the whole text is compared.
            if (text.substr(text.rfind('@') + 1) == head) {
                seedPrizes.push_back(prize);
            }
        }
        std::vector<std::string> prizes;
        for (const auto& prize : catalog().分店獎品[i]->分店獎品) {
            prizes.push_back(prize->prizeString);
            EXPECT_EQ(prize->storeName, branch);
        }
        EXPECT_EQ(prizes, seedPrizes) << branch;
    }
}

TEST_F(ShippedContent, EveryLevelFitsTheCatalogAndTheStaminaCap) {
    const int levels = manager().PartOneMaxLevel;
    ASSERT_GE(levels, 8);
    // Runs one past the last level to show that the numbering stops there: with 8 levels, files 1
    // to 8 are loaded and level_9.json must not exist.
    for (int n = 1; n <= levels + 1; ++n) {
        const fs::path file = "records/levels/level_" + std::to_string(n) + ".json";
        if (n > levels) {
            EXPECT_FALSE(fs::exists(kAssets / file)) << "a level past PartOneMaxLevel";
            break;
        }
        const auto level = records->record<game::關卡體力消耗>(file.string());
        // Checked separately, since the loop below would pass on an empty list without testing
        // anything.
        EXPECT_FALSE(level->EnemyNumber.empty()) << file;
        for (int enemy : level->EnemyNumber) {
            EXPECT_TRUE(enemy >= 0 && enemy < static_cast<int>(catalog().Enemy.size())) << file;
        }
        EXPECT_LT(level->EnemyHouseNumber, static_cast<int>(catalog().EnemyHouseImage.size()));
        EXPECT_GE(level->HP, 1) << file;
        EXPECT_GE(level->LV, 1) << file;
        EXPECT_TRUE(level->關卡所需體力 >= 1 && level->關卡所需體力 <= manager().maxStamina)
            << file << ": a full stamina bar pays for it";
    }
}

// Plays levels 1, 2, 3 and then 3 again until the carrots cover one draw, spending stamina with no
// regeneration. The draw must be reached within three wins.
TEST_F(ShippedContent, ANewPlayerAffordsADrawAfterAFewWinsOfTheFirstLevels) {
    constexpr int kDrawPrice = 150;
    const nlohmann::ordered_json& defaults = seedClass("玩家紀錄").at("defaults");
    int carrots = std::stoi(defaults.at("胡蘿蔔").get<std::string>());
    int stamina = std::stoi(defaults.at("CurrentStamina").get<std::string>());
    int wins = 0;
    for (int n = 1; carrots < kDrawPrice; n = std::min(n + 1, 3)) {
        const auto level = records->record<game::關卡體力消耗>("records/levels/level_" +
                                                               std::to_string(n) + ".json");
        // Checked before subtracting, so stamina never goes negative. It also ends the loop when
        // wins pay nothing, provided each level costs at least 1 stamina.
        ASSERT_GE(stamina, level->關卡所需體力) << "out of stamina before the first draw";
        stamina -= level->關卡所需體力;
        carrots += level->胡蘿蔔;
        ++wins;
    }
    EXPECT_LE(wins, 3);
}

TEST_F(ShippedContent, TheTemplateAndTheFixedPrizes) {
    const auto& prize = *catalog().prizeItemPerfab;
    EXPECT_FALSE(prize.is體力 || prize.isXp || prize.is胡蘿蔔)
        << "every prize from the cloud copies the template's flags";
    for (const auto& entry : fs::directory_iterator(kAssets / "records/prizes/fixed")) {
        // The loader is rooted at kAssets, so the path found on disk is made relative to it first.
        const std::string file = fs::relative(entry.path(), kAssets).string();
        const auto reward = records->record<game::PrizeItem>(file);
        // The flags are added as integers so that exactly one must be set: none gives 0 and two
        // give 2, and both fail.
        EXPECT_EQ(int(reward->is體力) + int(reward->isXp) + int(reward->is胡蘿蔔), 1) << file;
        EXPECT_GT(reward->體力 + reward->xp + reward->胡蘿蔔, 0) << file;
        EXPECT_GT(reward->抽獎機率, 0) << file;
        EXPECT_EQ(reward->抽獎機率, reward->Bake抽獎機率) << file;
    }
}

// Every "pictures/..." and "audio/..." text in the data of the game's scenes and records.
void collectAssetNames(const nlohmann::ordered_json& value, std::set<std::string>& names) {
    if (value.is_string()) {
        const auto text = value.get<std::string>();
        // Only the start of the text counts, so a path mentioned in the middle of a sentence is
        // not collected.
        if (text.starts_with("pictures/") || text.starts_with("audio/")) {
            names.insert(text);
        }
    } else if (value.is_structured()) {
        // Iterating a JSON object yields its values, so keys are never collected. Numbers,
        // booleans and nulls match neither branch and end the recursion.
        for (const auto& item : value) {
            collectAssetNames(item, names);
        }
    }
}

TEST(GameArt, EveryPictureAndSoundTheDataNamesIsThere) {
    if (!fs::exists(kAssets / "pictures/README.md")) {
        GTEST_SKIP() << "the project's art has not been generated into assets/ yet";
    }
    std::set<std::string> names;
    for (const char* folder : {"scenes", "records"}) {
        for (const auto& entry : fs::recursive_directory_iterator(kAssets / folder)) {
            if (entry.path().extension() == ".json") {
                collectAssetNames(readJson(entry.path()), names);
            }
        }
    }
    // Guards against a walk that finds next to nothing and then passes; at least 21 distinct names
    // are needed.
    ASSERT_GT(names.size(), 20u);
    for (const std::string& name : names) {
        EXPECT_TRUE(fs::exists(kAssets / name)) << name;
    }
}

}  // namespace
}  // namespace beaver
