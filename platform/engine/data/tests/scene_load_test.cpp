// Scene files loaded by build number through a scene list, objects kept across loads, the
// single-instance rule, and bad data reported with its file, object and field.

#include <gtest/gtest.h>

#include <fstream>

#include "platform/engine/data/data_loader.h"
#include "platform/engine/data/tests/test_components.h"
#include "platform/engine/headless_runner.h"
#include "platform/log/log.h"
#include "platform/testing/temp_directory.h"

namespace platform::engine::data {
namespace {

using testing::Single;

// Loads scenes into a headless engine with the test types registered. As the loader's initialiser
// uses the registry, registry has to be declared before it.
class SceneLoadTest : public ::testing::Test {
  protected:
    void SetUp() override {
        testing::registerTestTypes(registry);
        // The pointer is static and outlives a fixture. If one were left set, the first Single of
        // the next test would take itself for a surplus copy and destroy its object.
        Single::instance = nullptr;
    }

    // Names in the order the engine lists its roots. Objects hidden from the hierarchy are left
    // out, so they have to be checked through findObject instead.
    std::vector<std::string> rootNames() {
        std::vector<std::string> names;
        for (GameObject* root : runner.engine().hierarchyRoots()) {
            names.push_back(root->name());
        }
        return names;
    }

    ComponentRegistry registry;
    std::shared_ptr<DataLoader> loader = DataLoader::create(registry, DATA_FIXTURES);
    HeadlessRunner runner;
};

TEST_F(SceneLoadTest, ScenesLoadByBuildNumberAndKeepOnlyObjectsKeptAcrossLoads) {
    loader->registerSceneList(runner.engine(), "scenes/list.json");
    ASSERT_NE(runner.engine().scenes().find(4), nullptr);
    // Scene 4 is "scenes/broken.json"; its name drops the directory and the extension.
    EXPECT_EQ(runner.engine().scenes().find(4)->name, "broken");  // named after its file

    ASSERT_TRUE(runner.engine().loadScene(0));
    runner.step();
    EXPECT_EQ(rootNames(), (std::vector<std::string>{"GameManager"}));  // Title is hidden
    ASSERT_NE(runner.engine().findObject("Title"), nullptr);
    ASSERT_NE(Single::instance, nullptr);
    // Kept so that the check after the second load can tell the same component from a new one that
    // merely took its place.
    Single* first = Single::instance;
    EXPECT_EQ(first->configured, 1);

    // This time the scene is asked for by name; the list gives "map" the number 3, as the last
    // check of the test confirms.
    ASSERT_TRUE(runner.engine().loadScene("map"));
    runner.step();
    // The kept manager stays; the new scene's copy destroyed its own object. The title,
    // kept by its data, stays too.
    EXPECT_EQ(rootNames(), (std::vector<std::string>{"GameManager", "Map"}));
    EXPECT_NE(runner.engine().findObject("Title"), nullptr);
    // The map's own Single finds the pointer taken, destroys its object and returns before
    // claiming anything. Its onDestroy then leaves the pointer alone, because it points at the
    // first instance.
    EXPECT_EQ(Single::instance, first);
    EXPECT_EQ(runner.engine().findComponents<Single>().size(), 1u);
    EXPECT_EQ(runner.engine().activeScene().buildIndex, 3);
}

TEST_F(SceneLoadTest, AFailedSceneIsLoggedWithFileObjectAndField) {
    loader->registerSceneList(runner.engine(), "scenes/list.json");
    // Has to exist before the scene is loaded, or the error message would be missed.
    log::ScopedCapture capture;
    // True means only that the request was accepted. Bad data in the scene does not show in this
    // result; it is reported through the log.
    ASSERT_TRUE(runner.engine().loadScene(4));
    runner.step();
    EXPECT_TRUE(capture->contains(
        "scenes/broken.json: object 'Battle': field 'Holder.value': expected a whole number",
        log::Level::error));
    // Checks that the failed scene leaves no visible root behind, not even the 'Battle' object
    // named in the message.
    EXPECT_TRUE(rootNames().empty());
}

// Bad data, written to a temporary asset root.
class BadDataTest : public SceneLoadTest {
  protected:
    // Takes a path relative to the temporary root and makes its directories first, since
    // std::ofstream does not create them. The stream is a temporary that closes at the end of its
    // statement, so the text is on disk before a loader opens the file. Writing to the same path
    // again replaces the old text.
    void write(const std::string& path, const std::string& text) {
        std::filesystem::create_directories((root / path).parent_path());
        std::ofstream(root / path) << text;
    }

    // Must be declared before root, which is initialised from it.
    platform::testing::TempDirectory rootDirectory;
    const std::filesystem::path& root = rootDirectory.path();
};

// One faulty scene and the report it must produce. File, object and field have to match exactly,
// while problem is only a part of the message, so wording around it may change. Object and field
// are empty when the text cannot be parsed, because no object has been reached by then.
struct BadCase {
    const char* label;
    const char* scene;
    const char* object;
    const char* field;
    const char* problem;
};

// Each case is written to the same file and loaded by itself. A case passes when DataError carries
// the right place and problem and when the engine is as empty afterwards as it was before.
TEST_F(BadDataTest, BadDataFailsTheLoadNamingFileObjectAndField) {
    const BadCase cases[] = {
        {"unknown type", R"({"objects": [{"name": "A", "components": [{"type": "Nope"}]}]})", "A",
         "components[0]", "unknown component type 'Nope'"},
        {"unknown field",
         R"({"objects": [{"name": "A", "components": [{"type": "Holder", "fields": {"valu": 1}}]}]})",
         "A", "components[0]Holder.valu", "no such field"},
        {"wrong kind",
         R"({"objects": [{"name": "A", "children": [{"name": "B", "components": [{"type": "Holder", "fields": {"value": "9"}}]}]}]})",
         "A/B", "Holder.value", "expected a whole number, got a text (\"9\")"},
        {"list entry of the wrong kind",
         R"({"objects": [{"name": "A", "components": [{"type": "Everything", "fields": {"weights": [1, 2, true]}}]}]})",
         "A", "Everything.weights[2]", "expected a whole number"},
        {"missing object",
         R"({"objects": [{"name": "A", "components": [{"type": "Everything", "fields": {"target": {"object": "Ghost"}}}]}]})",
         "A", "Everything.target", "no object 'Ghost' in this file"},
        {"missing component",
         R"({"objects": [{"name": "A", "components": [{"type": "Everything", "fields": {"holder": {"object": "A"}}}]}]})",
         "A", "Everything.holder", "object 'A' has no Holder component"},
        {"missing method",
         R"({"objects": [{"name": "A", "components": [{"type": "Holder"}, {"type": "Everything", "fields": {"onClick": {"object": "A", "method": "jump"}}}]}]})",
         "A", "Everything.onClick", "has a method 'jump'"},
        {"unknown layer in a mask",
         R"({"objects": [{"name": "A", "components": [{"type": "Everything", "fields": {"mask": ["Player", "Ghosts"]}}]}]})",
         "A", "Everything.mask[1]", "unknown layer 'Ghosts'"},
        {"unknown object layer", R"({"objects": [{"name": "A", "layer": "Ghosts"}]})", "A", "layer",
         "unknown layer 'Ghosts'"},
        {"out of range",
         R"({"objects": [{"name": "A", "components": [{"type": "Everything", "fields": {"small": 256}}]}]})",
         "A", "Everything.small", "number out of range"},
        {"not a list",
         R"({"objects": [{"name": "A", "components": [{"type": "Everything", "fields": {"names": "x"}}]}]})",
         "A", "Everything.names", "expected a list, got a text"},
        {"too many slots",
         R"({"objects": [{"name": "A", "components": [{"type": "Everything", "fields": {"slots": ["a", "b", "c", "d"]}}]}]})",
         "A", "Everything.slots", "a list of at most 3 entries expected"},
        {"not a table",
         R"({"objects": [{"name": "A", "components": [{"type": "Everything", "fields": {"table": [1]}}]}]})",
         "A", "Everything.table", "expected an object, got a list"},
        {"table entry of the wrong kind",
         R"({"objects": [{"name": "A", "components": [{"type": "Everything", "fields": {"table": {"k": 1.5}}}]}]})",
         "A", "Everything.table[k]", "expected a whole number, got a number (1.5)"},
        {"fields that are not an object",
         R"({"objects": [{"name": "A", "components": [{"type": "Everything", "fields": {"stats": 3}}]}]})",
         "A", "Everything.stats", "expected an object of fields, got a number (3)"},
        {"not true or false",
         R"({"objects": [{"name": "A", "components": [{"type": "Everything", "fields": {"flag": 1}}]}]})",
         "A", "Everything.flag", "expected true or false, got a number (1)"},
        {"not a text",
         R"({"objects": [{"name": "A", "components": [{"type": "Everything", "fields": {"title": null}}]}]})",
         "A", "Everything.title", "expected a text, got null"},
        {"not a number",
         R"({"objects": [{"name": "A", "components": [{"type": "Everything", "fields": {"ratio": "1"}}]}]})",
         "A", "Everything.ratio", "expected a number, got a text (\"1\")"},
        {"component name that is not a text",
         R"({"objects": [{"name": "A", "components": [{"type": "Holder"}, {"type": "Everything", "fields": {"holder": {"object": "A", "component": 2}}}]}]})",
         "A", "Everything.holder", "\"component\" must be a type name"},
        {"component of another type",
         R"({"objects": [{"name": "A", "components": [{"type": "Holder"}, {"type": "Everything", "fields": {"holder": {"object": "A", "component": "Everything"}}}]}]})",
         "A", "Everything.holder", "component 'Everything' is not a Holder"},
        {"asset with more keys",
         R"({"objects": [{"name": "A", "components": [{"type": "Everything", "fields": {"shared": {"asset": "records/x.json", "Hp": 3}}}]}]})",
         "A", "Everything.shared", "expected {\"asset\": \"path\"}"},
        {"bad colour",
         R"({"objects": [{"name": "A", "components": [{"type": "Everything", "fields": {"tint": "#GG0000"}}]}]})",
         "A", "Everything.tint", "expected a colour"},
        {"duplicate id", R"({"objects": [{"name": "A", "id": "x"}, {"name": "B", "id": "x"}]})",
         "B", "id", "id 'x' is used twice"},
        {"syntax error", "{\"objects\": [\n  {\"name\": \"A\",}\n]}", "", "",
         "JSON syntax error at line 2, column 16"},
    };
    auto& counts = testing::HookCounts::instance();
    for (const BadCase& bad : cases) {
        SCOPED_TRACE(bad.label);
        // Cleared for each case, so that the zero checks at the end speak of this load alone.
        counts = {};
        write("scenes/bad.json", bad.scene);
        // A new loader for each case, so nothing an earlier case loaded is reused although the
        // path stays the same. The engine, by contrast, is shared by all cases.
        auto badLoader = DataLoader::create(registry, root);
        try {
            badLoader->instantiateScene(runner.engine(), "scenes/bad.json");
            // Records a failure without leaving the loop, so the remaining cases still run.
            ADD_FAILURE() << "the load succeeded";
        } catch (const DataError& e) {
            EXPECT_EQ(e.file(), "scenes/bad.json");
            EXPECT_EQ(e.object(), bad.object);
            EXPECT_EQ(e.field(), bad.field);
            EXPECT_NE(e.problem().find(bad.problem), std::string::npos) << e.what();
            EXPECT_NE(std::string(e.what()).find("scenes/bad.json"), std::string::npos);
        }
        // The engine gets one step before the objects are counted, so anything the failed load
        // left to be cleaned up or run later has had its turn.
        runner.step();
        // Nothing of the failed load is left, and none of its hooks ran.
        EXPECT_EQ(runner.engine().objectCount(), 0u);
        EXPECT_EQ(counts.created, 0);
        // No onDestroy either: components whose onCreate never ran must be dropped without it.
        // Only Everything counts its hooks, so these two checks have force in the cases that place
        // one.
        EXPECT_EQ(counts.destroyed, 0);
    }
}

// The first list uses number 1 twice. The second has distinct numbers, but "x/a.json" and
// "y/a.json" would both be named "a". The third was never written, and the scene path climbs out
// of the asset root.
TEST_F(BadDataTest, BadSceneListsAndPathsAreRefused) {
    write("list.json",
          R"({"scenes": [{"number": 1, "file": "a.json"}, {"number": 1, "file": "b.json"}]})");
    write("names.json",
          R"({"scenes": [{"number": 1, "file": "x/a.json"}, {"number": 2, "file": "y/a.json"}]})");
    auto badLoader = DataLoader::create(registry, root);
    EXPECT_THROW(badLoader->registerSceneList(runner.engine(), "list.json"), DataError);
    EXPECT_THROW(badLoader->registerSceneList(runner.engine(), "names.json"), DataError);
    EXPECT_THROW(badLoader->registerSceneList(runner.engine(), "missing.json"), DataError);
    EXPECT_THROW(badLoader->instantiateScene(runner.engine(), "../outside.json"), DataError);
    // A list is taken as a whole or not at all: the first entry of each written list is fine by
    // itself and still must not be registered.
    EXPECT_EQ(runner.engine().scenes().size(), 0u);
}

}  // namespace
}  // namespace platform::engine::data
