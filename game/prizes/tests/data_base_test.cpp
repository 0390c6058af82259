// The catalog's start-up from scene data: its dictionaries, its single instance across
// scene loads, and the errors that name a duplicate or a branch without its entry.

#include "game/prizes/data_base.h"

#include <gtest/gtest.h>

#include "game/prizes/prize_item.h"
#include "game/prizes/registration.h"
#include "game/progression/character_item.h"
#include "platform/engine/data/component_registry.h"
#include "platform/engine/data/data_error.h"
#include "platform/engine/data/data_loader.h"
#include "platform/engine/headless_runner.h"
#include "platform/log/log.h"
#include "platform/testing/temp_directory.h"

namespace game {
namespace {

using platform::testing::writeText;

// Writes unit files and scenes into a temporary directory and loads them through the real loader.
// Both engine scenes read the same start.json, so a test calls writeScene before it loads either
// one. The runner is declared last and so destroyed first, while the loader, the registry and the
// directory that its scenes use still exist.
class DataBaseTest : public ::testing::Test {
  protected:
    DataBaseTest() {
        registerPrizesComponents(registry);
        std::filesystem::create_directories(root / "units");
        for (const char* name : {"warrior", "archer"}) {
            // Both units get the same numbers, and the start-up test relies on them: at level 1
            // the final health is 100 + 20 = 120.
            writeText(root / (std::string("units/") + name + ".json"),
                      std::string(R"({"Name": ")") +
                          (std::string(name) == "warrior" ? "海狸戰士" : "海狸弓手") +
                          R"(", "Lv": 1, "Hp": 100, "AddHp": 20})");
        }
        loader = platform::engine::data::DataLoader::create(registry, root.path());
        engine().scenes().add(0, "start", [this](platform::engine::Engine& e) {
            loader->instantiateScene(e, "start.json");
        });
        engine().scenes().add(1, "home", [this](platform::engine::Engine& e) {
            loader->instantiateScene(e, "start.json");  // a second catalog comes with it
        });
    }

    // A scene with one catalog of these units and branches; `entries` are the store
    // names of the branch entries (the branch names when left out).
    void writeScene(const std::vector<std::string>& units, const std::vector<std::string>& branches,
                    std::optional<std::vector<std::string>> entries = std::nullopt) {
        std::string unitList;
        // Names listed twice are written twice, each pointing at the same unit file, which is how
        // a test makes a duplicate unit name.
        for (const auto& unit : units) {
            unitList += (unitList.empty() ? "" : ", ") + std::string(R"({"asset": "units/)") +
                        unit + R"(.json"})";
        }
        std::string names;
        for (const auto& branch : branches) {
            names += (names.empty() ? "\"" : ", \"") + branch + "\"";
        }
        std::string entryList;
        // Without explicit entries the branch names serve as store names, so the lists match in
        // size and order. Each entry holds one prize of its own store.
        for (const auto& store : entries.value_or(branches)) {
            entryList += (entryList.empty() ? "" : ", ") + std::string(R"({"storeName": ")") +
                         store + R"(", "分店獎品": [{"storeName": ")" + store +
                         R"(", "prizeString": "拿鐵兌換券"}]})";
        }
        // Replaces the scene written before, so one test can load several variants in turn.
        writeText(root / "start.json", R"({"objects": [{"name": "DataBase", "components": [
            {"type": "DataBase", "fields": {"prizeItemPerfab": {"prizeString": ""},
             "characters": [)" + unitList + R"(], "分店店名": [)" +
                                           names + R"(], "分店獎品": [)" + entryList + "]}}]}]}");
    }
    platform::engine::Engine& engine() { return runner.engine(); }

    platform::testing::TempDirectory root;
    platform::engine::data::ComponentRegistry registry;
    std::shared_ptr<platform::engine::data::DataLoader> loader;
    platform::engine::HeadlessRunner runner;
};

TEST_F(DataBaseTest, StartUpBuildsTheUnitAndBranchDictionaries) {
    writeScene({"warrior", "archer"}, {"胡蘿蔔咖啡_台北店", "胡蘿蔔咖啡_台中店"});
    engine().loadScene(0);
    runner.step();
    runner.step();
    const DataBase* catalog = DataBase::instance;
    ASSERT_NE(catalog, nullptr);
    ASSERT_EQ(catalog->角色字典.size(), 2u);
    // Compares pointers and not contents: the dictionary must hold the very record of the list, or
    // a change made through one would not show in the other.
    EXPECT_EQ(catalog->角色字典.at("海狸戰士"), catalog->characters[0]) << "the shared record";
    EXPECT_EQ(catalog->角色字典.at("海狸弓手")->FinallyHp, 120);
    EXPECT_EQ(catalog->分店店名字典,
              (std::map<std::string, std::string>{{"胡蘿蔔咖啡_台北店", "胡蘿蔔咖啡_台北店"},
                                                  {"胡蘿蔔咖啡_台中店", "胡蘿蔔咖啡_台中店"}}));
    EXPECT_EQ(catalog->分店獎品[1]->分店獎品[0]->storeName, "胡蘿蔔咖啡_台中店");
}

TEST_F(DataBaseTest, ASecondCatalogFromALaterSceneLoadDestroysItselfAndTheFirstKeepsItsPrizes) {
    writeScene({"warrior"}, {"胡蘿蔔咖啡_台北店"});
    engine().loadScene(0);
    runner.step();
    runner.step();
    // Kept so that the checks after the second load can tell this object from a new one with equal
    // contents.
    DataBase* first = DataBase::instance;
    ASSERT_NE(first, nullptr);
    // What the prize inventory load puts in after login.
    auto prize = std::make_shared<PrizeItem>(*first->prizeItemPerfab);
    prize->prizeString = "書籤";
    prize->storeName = "河岸書店";
    first->獎品庫.push_back(prize);
    first->獎品字典.emplace(prize->prizeString, prize);
    first->店家名稱.push_back("河岸書店");

    // Scene 1 brings another DataBase object from the same file. The first outlives the load
    // because its onStart marked its object to be kept.
    engine().loadScene(1);
    runner.step();
    runner.step();
    EXPECT_EQ(DataBase::instance, first);
    EXPECT_EQ(engine().findComponents<DataBase>().size(), 1u);
    // The vectors compare shared pointers, so this holds only if the same prize object is still
    // there, not a copy of it.
    EXPECT_EQ(first->獎品庫, std::vector<std::shared_ptr<PrizeItem>>{prize});
    EXPECT_EQ(first->獎品字典.size(), 1u);
    EXPECT_EQ(first->店家名稱, std::vector<std::string>{"河岸書店"});
    EXPECT_EQ(first->角色字典.size(), 1u);
}

// Each case breaks one rule of the catalog check, and the expected text fixes both the path and
// the wording of the error.
TEST_F(DataBaseTest, TheSceneLoadFailsNamingTheDuplicateOrTheMismatch) {
    struct Case {
        std::vector<std::string> units;
        std::vector<std::string> branches;
        std::optional<std::vector<std::string>> entries;
        std::string expected;
    };
    // In the second case the entries default to the three branch names, so sizes and order agree
    // and only the repeated name is wrong. The third gives one entry for two branches. The fourth
    // has the right number in swapped order, so it gets past the size check and fails at index 0.
    const Case cases[] = {
        {{"warrior", "archer", "warrior"},
         {},
         std::nullopt,
         "field 'DataBase.characters[2]': the unit name '海狸戰士' is listed twice (also "
         "characters[0])"},
        {{"warrior"},
         {"胡蘿蔔咖啡_台北店", "胡蘿蔔咖啡_台中店", "胡蘿蔔咖啡_台北店"},
         std::nullopt,
         "field 'DataBase.分店店名[2]': the branch name '胡蘿蔔咖啡_台北店' is listed twice "
         "(also 分店店名[0])"},
        {{"warrior"},
         {"胡蘿蔔咖啡_台北店", "胡蘿蔔咖啡_台中店"},
         std::vector<std::string>{"胡蘿蔔咖啡_台北店"},
         "field 'DataBase.分店獎品': 1 branch entries for the 2 branch names of 分店店名"},
        {{"warrior"},
         {"胡蘿蔔咖啡_台北店", "胡蘿蔔咖啡_台中店"},
         std::vector<std::string>{"胡蘿蔔咖啡_台中店", "胡蘿蔔咖啡_台北店"},
         "field 'DataBase.分店獎品[0]': the entry of store '胡蘿蔔咖啡_台中店' stands at the "
         "index of the branch '胡蘿蔔咖啡_台北店'"},
    };
    for (const Case& c : cases) {
        writeScene(c.units, c.branches, c.entries);
        // A new loader for each case, because start.json has changed and the result must not
        // depend on anything an earlier loader may hold.
        auto fresh = platform::engine::data::DataLoader::create(registry, root.path());
        try {
            fresh->instantiateScene(engine(), "start.json");
            // Records the failure without leaving the loop, so the remaining cases still run.
            // Reached only when the load did not throw.
            ADD_FAILURE() << "loaded: " << c.expected;
        } catch (const platform::engine::data::DataError& e) {
            // Searches within the message, so text before or after the expected part does not
            // matter, but the file, object and field must follow one another exactly.
            EXPECT_NE(std::string(e.what()).find("start.json: object 'DataBase': " + c.expected),
                      std::string::npos)
                << e.what();
        }
        // Checked in every round, since a catalog left over from one case would also disturb the
        // next.
        EXPECT_EQ(DataBase::instance, nullptr) << "nothing of a failed load is left";
    }
}

// Objects made in code never pass through validateFields, so the check in onStart is the only one
// that can catch the repeated name. The engine turns the exception into a logged error, which is
// why the test reads the log and catches nothing.
TEST_F(DataBaseTest, ACatalogMadeInCodeWithADuplicateFailsItsStartUp) {
    // Must exist before the step, or the start-up error would be logged before anything captures
    // it.
    platform::log::ScopedCapture log;
    DataBase& catalog = engine().createObject("DataBase").addComponent<DataBase>();
    for (int i = 0; i < 2; ++i) {
        // Two separate records with one name: the check goes by Name, not by pointer, and reports
        // the second, at index 1.
        auto unit = std::make_shared<CharacterItem>();
        unit->Name = "海狸盾兵";
        catalog.characters.push_back(unit);
    }
    runner.step();
    // Empty although the first unit was valid, because the whole list is checked before the first
    // entry is added.
    EXPECT_TRUE(catalog.角色字典.empty());
    EXPECT_TRUE(log->contains("DataBase.characters[1]: the unit name '海狸盾兵' is listed twice",
                              platform::log::Level::error));
}

}  // namespace
}  // namespace game
