/*
 * Applies seeds to a new store and checks both what lands there and what a refused seed reports.
 * The shipped file goes through applySeedFile, which must give the expected accounts and classes
 * and change nothing when applied again. Broken seeds go through applySeedText, which must throw a
 * SeedError that names the field by its path, such as games[0].gguid, and keeps keys out of the
 * message. The refusal tests end by looking for the game in the store, so they depend on starting
 * without one.
 */
#include "backend/store/seed.h"

#include <gtest/gtest.h>

#include <functional>
#include <nlohmann/json.hpp>

#include "backend/codec/codec.h"
#include "platform/testing/temp_directory.h"

namespace cloudd::store {
namespace {

class SeedTest : public ::testing::Test {
  protected:
    // Declared before the store, so the directory exists when the database is opened in it and is
    // removed only after the store is destroyed.
    platform::testing::TempDirectory dir;
    Store store{dir.path() / "cloudd.db"};
};

// Returns the first match. The marker for a missing name differs from an empty string, so a value
// that is present but empty can be told apart from one that is not there.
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
    EXPECT_EQ(first.accountsCreated, 5) << "the DP and four merchants";
    EXPECT_EQ(first.merchants, 4);
    auto game = store.findGame("83e6439b-98a2-496e-b699-f08124fb219e");
    ASSERT_TRUE(game);
    EXPECT_EQ(game->certificate.size(), 128u);

    auto classes = store.itemClasses(game->id);
    // The checks below pick classes by position, so this count must be fatal, and changing the
    // order of the classes in the seed means changing the indexes here.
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
    // A branch shows as an underscore in a store name, and one such name is enough.
    for (const auto& [name, value] : classes[4].defaults) {
        if (name.find('_') != std::string::npos)
            branchStore = true;
    }
    EXPECT_TRUE(branchStore);
    // Settings and the store keys are the backend's alone.
    EXPECT_TRUE(version.readOnly);
    EXPECT_FALSE(record.readOnly);
    EXPECT_FALSE(classes[2].readOnly) << "players and merchants write the prize inventory";
    EXPECT_TRUE(classes[3].readOnly);
    EXPECT_TRUE(classes[4].storeKeys && classes[4].readOnly);
    // The loop variable hides the fixture's store inside this loop. The defaults give just the
    // store names: a value here is refused when a seed is applied, as the store-key test below
    // checks.
    for (const auto& [store, value] : classes[4].defaults)
        EXPECT_EQ(value, "") << store;
    auto dp = store.findAccount(game->id, "centraldp");
    ASSERT_TRUE(dp);
    // The verifier is computed again from the user id and password, which shows that the seed's
    // password was applied to this account.
    EXPECT_EQ(dp->verifier, codec::passwordVerifier("centraldp", "dp-dev-5Kq2"));
}

TEST_F(SeedTest, ApplyingTwiceChangesNothing) {
    applySeedFile(store, CLOUDD_SEED_FILE);
    auto game = store.findGame("83e6439b-98a2-496e-b699-f08124fb219e");
    auto classesBefore = store.itemClasses(game->id);
    // Made between the two runs, so the last check can tell that applying the seed again neither
    // drops nor renumbers a scene that is already in use.
    std::uint32_t scene = store.ensureScene(game->id, "28c0095c-b9a7-4512-a9ae-66ddd237e399");
    SeedSummary second = applySeedFile(store, CLOUDD_SEED_FILE);
    EXPECT_EQ(second.accountsCreated, 0);
    auto classesAfter = store.itemClasses(game->id);
    ASSERT_EQ(classesAfter.size(), classesBefore.size());
    for (std::size_t i = 0; i < classesAfter.size(); ++i) {
        // Equal ids matter as well as equal contents: classes replaced by identical ones under new
        // ids would fail here.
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
    // 256 hex digits make 128 bytes, the size of the shipped certificate. The later seeds need a
    // valid one, so that the error comes from their own fault; "abcd" below is two bytes and is
    // refused.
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
            // Not fatal, so the remaining cases still run when one seed is accepted by mistake.
            ADD_FAILURE() << "accepted " << c.json;
        } catch (const SeedError& e) {
            EXPECT_NE(std::string(e.what()).find(c.where), std::string::npos) << e.what();
        }
    }
    // The game itself is valid here and the fault lies deep inside it, so the message must carry
    // the whole path, with an index for each array and the attribute's name at the end.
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
        // The stray x stands on the second line, after the newline, and right behind the
        // certificate text. A message that quoted its surroundings would therefore contain ab12.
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

TEST_F(SeedTest, MerchantAndStoreKeyErrorsNameTheFieldButNeverTheKey) {
    const std::string secretKey = "k3y-never-shown";
    // Builds the whole seed anew on each call and applies one change to it, so no case inherits
    // the change of another.
    auto seedWith = [&](const std::function<void(nlohmann::ordered_json&)>& change) {
        // The JSON library turns a list of pairs that begin with a string into an object, and
        // other lists into an array. The extra braces around a single class or account keep it in
        // an array, which the path games[0].itemClasses[0] needs.
        nlohmann::ordered_json game = {
            {"gguid", "83e6439b-98a2-496e-b699-f08124fb219e"},
            {"certificate", std::string(256, 'a')},
            {"itemClasses",
             {{{"iguid", "d15dd11b-1472-4cd6-bde9-0391b3403ad6"},
               {"name", "keys"},
               {"storeKeys", true},
               {"defaults", {{"店甲", ""}, {"店乙", ""}}}}}},
            {"accounts", {{{"userid", "centraldp"}, {"password", "dp-pass1"}}}},
            {"merchants",
             {{{"userid", "shop-a"},
               {"password", "pass-a1"},
               {"store", "店甲"},
               {"key", secretKey}},
              {{"userid", "shop-b"},
               {"password", "pass-b1"},
               {"store", "店乙"},
               {"key", "kb-2"}}}}};
        change(game);
        return nlohmann::ordered_json{{"games", {game}}}.dump();
    };
    struct Case {
        std::function<void(nlohmann::ordered_json&)> change;
        const char* where;
    };
    auto merchant = [](int i) {
        // The explicit auto& return type matters: with plain deduction the lambda would return a
        // copy, and the change would never reach the seed.
        return [i](auto& g) -> auto& {
            return g["merchants"][i];
        };
    };
    auto keyClass = [](auto& g) -> auto& {
        return g["itemClasses"][0];
    };
    // Each expected text holds the path and the start of the reason, so a seed refused for another
    // fault fails the test. "Shop-A" collides with "shop-a", so user ids are compared without
    // regard to case. In the last case the error falls on the merchant, as no class is left that
    // could hold its store.
    const std::vector<Case> cases{
        {[&](auto& g) { merchant(0)(g).erase("store"); }, "games[0].merchants[0].store: missing"},
        {[&](auto& g) { merchant(0)(g)["store"] = "店丙"; },
         "games[0].merchants[0].store: no store"},
        {[&](auto& g) { merchant(1)(g)["store"] = "店甲"; },
         "games[0].merchants[1].store: has a merchant"},
        {[&](auto& g) { merchant(0)(g).erase("key"); }, "games[0].merchants[0].key: missing"},
        {[&](auto& g) { merchant(0)(g)["key"] = ""; }, "games[0].merchants[0].key: is empty"},
        {[&](auto& g) { merchant(0)(g)["key"] = secretKey + "\t"; },
         "games[0].merchants[0].key: must be UTF-8 text without control characters"},
        {[&](auto& g) { merchant(0)(g).erase("password"); },
         "games[0].merchants[0].password: missing"},
        {[&](auto& g) { merchant(1)(g)["userid"] = "Shop-A"; },
         "games[0].merchants[1].userid: listed twice"},
        {[&](auto& g) { merchant(0)(g)["userid"] = "centraldp"; },
         "games[0].merchants[0].userid: is also listed under accounts"},
        {[&](auto& g) { keyClass(g)["defaults"]["店乙"] = secretKey; },
         "games[0].itemClasses[0].defaults.店乙: must be empty"},
        {[&](auto& g) { keyClass(g)["readOnly"] = false; },
         "games[0].itemClasses[0].readOnly: a store-key class is always read-only"},
        {[&](auto& g) { keyClass(g)["storeKeys"] = "yes"; },
         "games[0].itemClasses[0].storeKeys: must be true or false"},
        {[&](auto& g) { keyClass(g).erase("storeKeys"); },
         "games[0].merchants[0].store: no store-key class"},
    };
    for (std::size_t i = 0; i < cases.size(); ++i) {
        try {
            applySeedText(store, seedWith(cases[i].change), "test.json");
            ADD_FAILURE() << "case " << i << " accepted";
        } catch (const SeedError& e) {
            const std::string message = e.what();
            EXPECT_NE(message.find(cases[i].where), std::string::npos) << i << ": " << message;
            // Checked for every case, though the key is itself the refused value in just two: the
            // one with a tab added and the one placed in the class defaults.
            EXPECT_EQ(message.find(secretKey), std::string::npos) << message;
        }
    }
    // Has to come before the unchanged seed is applied, since that creates this very game.
    EXPECT_FALSE(store.findGame("83e6439b-98a2-496e-b699-f08124fb219e"));
    // The cases differ from a seed that applies by their one change.
    EXPECT_EQ(applySeedText(store, seedWith([](auto&) {}), "test.json").merchants, 2);
}

}  // namespace
}  // namespace cloudd::store
