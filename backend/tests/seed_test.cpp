#include "backend/store/seed.h"

#include <gtest/gtest.h>

#include "backend/codec/codec.h"
#include "platform/testing/temp_directory.h"

namespace cloudd::store {
namespace {

class SeedTest : public ::testing::Test {
  protected:
    platform::testing::TempDirectory dir;
    Store store{dir.path() / "cloudd.db"};
};

std::string valueOf(const NamedValues& values, const std::string& name) {
    for (const auto& [n, v] : values) {
        if (n == name)
            return v;
    }
    return "<absent>";
}

TEST_F(SeedTest, ShippedSeedCarriesWhatTheGameReads) {
    SeedSummary first = applySeedFile(store, CLOUDD_SEED_FILE);
    EXPECT_EQ(first.games, 1);
    EXPECT_EQ(first.accountsCreated, 1);
    auto game = store.findGame("83e6439b-98a2-496e-b699-f08124fb219e");
    ASSERT_TRUE(game);
    EXPECT_EQ(game->certificate.size(), 128u);

    auto classes = store.itemClasses(game->id);
    ASSERT_EQ(classes.size(), 5u);
    const ItemClass& version = classes[0];
    EXPECT_EQ(valueOf(version.attributes, "版本"), "1");
    EXPECT_NE(valueOf(version.attributes, "遊戲狀態"), "<absent>");
    const ItemClass& record = classes[1];
    for (const char* name : {"Level", "XP", "胡蘿蔔", "CurrentStamina"}) {
        EXPECT_NE(valueOf(record.defaults, name), "<absent>") << name;
    }
    // Every prize default is count@stock@store, and one store has branches.
    bool branchStore = false;
    for (const auto& [name, value] : classes[2].defaults) {
        EXPECT_EQ(std::count(value.begin(), value.end(), '@'), 2) << name;
    }
    for (const auto& [name, value] : classes[4].defaults) {
        if (name.find('_') != std::string::npos)
            branchStore = true;
    }
    EXPECT_TRUE(branchStore);
    auto dp = store.findAccount(game->id, "centraldp");
    ASSERT_TRUE(dp);
    EXPECT_EQ(dp->verifier, codec::passwordVerifier("centraldp", "dp-dev-5Kq2"));
}

TEST_F(SeedTest, ApplyingTwiceChangesNothing) {
    applySeedFile(store, CLOUDD_SEED_FILE);
    auto game = store.findGame("83e6439b-98a2-496e-b699-f08124fb219e");
    auto classesBefore = store.itemClasses(game->id);
    std::uint32_t scene = store.ensureScene(game->id, "28c0095c-b9a7-4512-a9ae-66ddd237e399");
    SeedSummary second = applySeedFile(store, CLOUDD_SEED_FILE);
    EXPECT_EQ(second.accountsCreated, 0);
    auto classesAfter = store.itemClasses(game->id);
    ASSERT_EQ(classesAfter.size(), classesBefore.size());
    for (std::size_t i = 0; i < classesAfter.size(); ++i) {
        EXPECT_EQ(classesAfter[i].id, classesBefore[i].id);
        EXPECT_EQ(classesAfter[i].defaults, classesBefore[i].defaults);
        EXPECT_EQ(classesAfter[i].attributes, classesBefore[i].attributes);
    }
    EXPECT_EQ(store.ensureScene(game->id, "28c0095c-b9a7-4512-a9ae-66ddd237e399"), scene);
}

TEST_F(SeedTest, ErrorsNameTheFieldAndChangeNothing) {
    struct Case {
        const char* json;
        const char* where;
    };
    const std::string guid = "83e6439b-98a2-496e-b699-f08124fb219e";
    const std::string cert(256, 'a');
    const std::vector<Case> cases{
        {"[1]", "top level"},
        {R"({"games": []})", "games"},
        {R"({"games": [{"gguid": "nope", "certificate": ""}]})", "games[0].gguid"},
        {R"({"games": [{"gguid": "83e6439b-98a2-496e-b699-f08124fb219e", "certificate": "abcd"}]})",
         "games[0].certificate"},
    };
    for (const auto& c : cases) {
        try {
            applySeedText(store, c.json, "test.json");
            ADD_FAILURE() << "accepted " << c.json;
        } catch (const SeedError& e) {
            EXPECT_NE(std::string(e.what()).find(c.where), std::string::npos) << e.what();
        }
    }
    std::string badClass = R"({"games": [{"gguid": ")" + guid + R"(", "certificate": ")" + cert +
                           R"(", "itemClasses": [{"iguid": "4b2a6e5f-3be2-43a9-a73c-a687352c228c",
                           "name": "v", "defaults": {"a": true}}]}]})";
    try {
        applySeedText(store, badClass, "test.json");
        ADD_FAILURE() << "accepted a boolean attribute";
    } catch (const SeedError& e) {
        EXPECT_NE(std::string(e.what()).find("games[0].itemClasses[0].defaults.a"),
                  std::string::npos)
            << e.what();
    }
    // A syntax error names the place, never the text around it.
    try {
        applySeedText(store, "{\"games\": [\n  {\"certificate\": \"ab12\" x}]}", "test.json");
        ADD_FAILURE() << "accepted broken JSON";
    } catch (const SeedError& e) {
        std::string message = e.what();
        EXPECT_NE(message.find("line 2"), std::string::npos) << message;
        EXPECT_EQ(message.find("ab12"), std::string::npos) << message;
    }
    // Validation ran before anything was written.
    EXPECT_FALSE(store.findGame(guid));
}

}  // namespace
}  // namespace cloudd::store
