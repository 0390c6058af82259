// Templates read from data and copied into a scene at run time, with and without a parent.

#include <gtest/gtest.h>

#include "platform/engine/data/data_loader.h"
#include "platform/engine/data/tests/test_components.h"
#include "platform/engine/headless_runner.h"

namespace platform::engine::data {
namespace {

using testing::Left;
using testing::Right;

// Gives each test a loader on the fixture data and an empty engine. Templates come from the loader
// and are copied by the engine, so a test can look at reading and copying separately.
class TemplateTest : public ::testing::Test {
  protected:
    void SetUp() override { testing::registerTestTypes(registry); }

    ComponentRegistry registry;
    std::shared_ptr<DataLoader> loader = DataLoader::create(registry, DATA_FIXTURES);
    HeadlessRunner runner;
};

TEST_F(TemplateTest, ACopyWithoutParentStandsWhereAskedWithItsOwnInnerReferences) {
    const ObjectTemplate& unit = loader->objectTemplate("templates/unit.json");
    Engine& engine = runner.engine();
    // Two copies of one template, so that the checks below can tell a reference into the right
    // copy from one into the other copy or the template.
    GameObject& first = engine.instantiate(unit, Vec3{3, 4, 0});
    GameObject& second = engine.instantiate(unit, Vec3{-3, 0, 0});

    EXPECT_EQ(first.name(), "Unit");
    EXPECT_EQ(first.parent(), nullptr);
    EXPECT_EQ(first.tag(), "Character");
    EXPECT_EQ(first.layer(), LayerTable::kPlayer);
    EXPECT_EQ(first.transform().position(), (Vec3{3, 4, 0}));  // not the data's position
    EXPECT_EQ(first.transform().localScale, (Vec3{2, 2, 1}));
    ASSERT_EQ(first.children().size(), 1u);
    GameObject& weapon = *first.children()[0];
    EXPECT_EQ(weapon.name(), "Weapon");
    // The child's world x is 3 + 0.5 * 2 = 4: its own offset is scaled by the parent before the
    // parent's position is added. Its y is simply the parent's 4.
    EXPECT_EQ(weapon.transform().position(), (Vec3{4, 4, 0}));  // 0.5 scaled by 2

    // Each copy's references point into that copy.
    auto* left = first.getComponent<Left>();
    auto* right = weapon.getComponent<Right>();
    ASSERT_NE(left, nullptr);
    ASSERT_NE(right, nullptr);
    EXPECT_EQ(left->right.get(), right);
    EXPECT_EQ(right->left.get(), left);
    EXPECT_TRUE(left->sawRight);
    EXPECT_TRUE(right->sawLeft);
    EXPECT_EQ(second.getComponent<Left>()->right.get(),
              second.children().at(0)->getComponent<Right>());
    // Guards against both copies sharing the first one's Weapon.
    EXPECT_NE(second.getComponent<Left>()->right.get(), right);
}

TEST_F(TemplateTest, ACopyWithParentIsPlacedUnderIt) {
    Engine& engine = runner.engine();
    GameObject& point = engine.createObject("抽獎結算point");
    point.transform().localPosition = Vec3{10, 20, 0};
    const ObjectTemplate& unit = loader->objectTemplate("templates/unit.json");
    // The position passed to instantiate is in world space even when a parent is given. Asking for
    // the parent's own position, (10, 20, 0), therefore leaves the copy with a local position of
    // zero.
    GameObject& copy = engine.instantiate(unit, point.transform().position(), &point);
    EXPECT_EQ(copy.parent(), &point);
    ASSERT_EQ(point.children().size(), 1u);
    EXPECT_EQ(point.children()[0], &copy);
    EXPECT_EQ(copy.transform().localPosition, (Vec3{0, 0, 0}));
    EXPECT_EQ(copy.getComponent<Left>()->right.get(), copy.children().at(0)->getComponent<Right>());
    // Destroying the parent takes the copy with it.
    point.destroy();
    runner.step();
    // The count also covers the copy's Weapon child, so destruction has to reach the whole tree
    // below the point.
    EXPECT_EQ(engine.objectCount(), 0u);
}

TEST_F(TemplateTest, ATemplateIsReadOnceAndSharedByEveryField) {
    const ObjectTemplate& once = loader->objectTemplate("templates/unit.json");
    const ObjectTemplate& again = loader->objectTemplate("templates/unit.json");
    // Compares addresses: the loader hands out a reference to one stored template, not a new one
    // per call.
    EXPECT_EQ(&once, &again);
    auto record = loader->record<testing::Stats>("records/beaver.json");
    // A template that arrived as a field of a shared record can be copied like one obtained from
    // the loader.
    GameObject& made = runner.engine().instantiate(record->Character);
    EXPECT_EQ(made.name(), "Unit");
}

TEST_F(TemplateTest, BadFieldDataFailsTheCopyAndLeavesNothingBehind) {
    // Reading this template succeeds although a field value in it is bad. Values are only read
    // into components when a copy is made, so the error comes out of instantiate below.
    const ObjectTemplate& broken = loader->objectTemplate("templates/broken_unit.json");
    try {
        runner.engine().instantiate(broken);
        ADD_FAILURE() << "the copy succeeded";
    } catch (const DataError& e) {
        // The error still names the template's own file and object, although it is raised while
        // copying.
        EXPECT_EQ(e.file(), "templates/broken_unit.json");
        EXPECT_EQ(e.object(), "Broken");
        EXPECT_EQ(e.field(), "Holder.value");
    }
    runner.step();
    EXPECT_EQ(runner.engine().objectCount(), 0u);
}

TEST_F(TemplateTest, UnknownTypesInATemplateFailWhenItIsRead) {
    EXPECT_THROW(loader->objectTemplate("templates/missing.json"), DataError);
    // A loader whose registry knows no types. Component names are checked as soon as a template is
    // read, so this fails without any engine or copy, unlike a bad field value.
    ComponentRegistry empty;
    auto bare = DataLoader::create(empty, DATA_FIXTURES);
    try {
        bare->objectTemplate("templates/unit.json");
        ADD_FAILURE() << "read without its types";
    } catch (const DataError& e) {
        EXPECT_EQ(e.object(), "Unit");
        EXPECT_NE(e.problem().find("unknown component type 'Left'"), std::string::npos);
    }
}

}  // namespace
}  // namespace platform::engine::data
