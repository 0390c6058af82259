// Every field kind read from a scene file arrives intact, references point at the objects
// and components the file names, and onCreate sees the configured values.

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "platform/engine/data/data_loader.h"
#include "platform/engine/data/tests/test_components.h"
#include "platform/engine/headless_runner.h"

namespace platform::engine::data {
namespace {

using testing::Everything;
using testing::Holder;

// The fixture shared by the tests that load or bind through one registry. SetUp fills the registry
// before each test body, and a test then either lets the loader build a scene in the runner's
// engine or reads single values through a context of its own. GoogleTest makes a new fixture
// object for each test, so registered types, loaded templates and objects do not carry over from
// one test to the next.
class FieldsTest : public ::testing::Test {
  protected:
    void SetUp() override { testing::registerTestTypes(registry); }

    ComponentRegistry registry;
    // Must stay below registry, which its initialiser uses. The loader is made while the registry
    // is still empty and SetUp registers the types afterwards, so these tests rely on the loader
    // looking at this registry itself and not at a copy taken here.
    std::shared_ptr<DataLoader> loader = DataLoader::create(registry, DATA_FIXTURES);
    HeadlessRunner runner;
};

TEST_F(FieldsTest, EveryFieldKindArrivesIntact) {
    auto roots = loader->instantiateScene(runner.engine(), "scenes/every_kind.json");
    // An ASSERT, because the lines below index both roots: the first carries Everything, the
    // second the Holder it refers to.
    ASSERT_EQ(roots.size(), 2u);
    GameObject& main = *roots[0];
    auto* all = main.getComponent<Everything>();
    ASSERT_NE(all, nullptr);

    EXPECT_TRUE(all->flag);
    EXPECT_EQ(all->count, -42);
    // 255 is the largest value a std::uint8_t holds; 256 is refused as out of range in the
    // bad-data cases of scene_load_test.cpp.
    EXPECT_EQ(all->small, 255);
    EXPECT_FLOAT_EQ(all->speed, 2.5f);
    EXPECT_DOUBLE_EQ(all->ratio, 0.125);
    EXPECT_EQ(all->title, "抽獎機率");
    EXPECT_EQ(all->kind, testing::Kind::ranged);
    EXPECT_EQ(all->weights, (std::vector<int>{10, 0, 30}));
    EXPECT_EQ(all->names, (std::vector<std::string>{"A", "B_branch"}));
    EXPECT_EQ(all->slots, (std::array<std::string, 3>{"x", "y", ""}));
    EXPECT_EQ(all->table, (std::map<std::string, int>{{"one", 1}, {"two", 2}}));
    // The member starts as 7, so an empty optional shows that the reader cleared it and did not
    // just leave the default alone.
    EXPECT_FALSE(all->maybe.has_value());
    EXPECT_EQ(all->direction, (Vec2{-1, 0}));
    EXPECT_EQ(all->position, (Vec3{4, 5, 0}));
    EXPECT_FLOAT_EQ(all->tint.r, 1.0f);
    // Colour channels are bytes divided by 255: 0x29 is 41, giving about 0.161, and 0x0B is 11,
    // giving about 0.043.
    EXPECT_FLOAT_EQ(all->tint.g, 0x29 / 255.0f);
    EXPECT_FLOAT_EQ(all->tint.b, 0x0B / 255.0f);
    EXPECT_FLOAT_EQ(all->tint.a, 1.0f);
    EXPECT_EQ(all->tint2, (Colour{0.5f, 0.25f, 1, 0.5f}));
    EXPECT_EQ(all->picture.name, "pictures/chest.png");
    EXPECT_EQ(all->clip, (AudioClip{"sounds/button.wav", 0}));
    EXPECT_EQ(all->longClip, (AudioClip{"music/battle.ogg", 61.5}));
    EXPECT_EQ(all->mask, LayerMask::of(LayerTable::kPlayer) | LayerMask::of(LayerTable::kEnemy));
    // A mask compared by its bits: 5 is binary 101, so bits 0 and 2 are set.
    EXPECT_EQ(all->rawMask.bits, 5u);

    // References: an object by path, a component by id, a component by type name.
    ASSERT_NE(all->target.get(), nullptr);
    // Compares addresses: the reference must lead to the very child object that this load made,
    // not to one that merely has the same name.
    EXPECT_EQ(all->target.get(), main.children().at(0));
    ASSERT_NE(all->holder.get(), nullptr);
    EXPECT_EQ(all->holder->value, 9);
    EXPECT_EQ(&all->holder->gameObject(), roots[1]);
    // A component may refer to itself, so a reference has to resolve even when its target is the
    // component whose fields are being read.
    EXPECT_EQ(all->self.get(), all);

    // A template, inline and listed records, and one shared record for one path.
    EXPECT_EQ(all->unit.name(), "Unit");
    EXPECT_EQ(all->stats.Name, "Beaver");
    EXPECT_EQ(all->stats.Hp, 120);
    EXPECT_EQ(all->stats.EnemyLayer, LayerMask::of(LayerTable::kEnemy));
    ASSERT_NE(all->shared, nullptr);
    // These are pointer comparisons. Both fields hold one Stats object, and asking the loader for
    // the same path after the load returns that object again, so a change made through one holder
    // is seen by the others.
    EXPECT_EQ(all->shared, all->sharedAgain);
    EXPECT_EQ(all->shared, loader->record<testing::Stats>("records/beaver.json"));
    EXPECT_FLOAT_EQ(all->shared->Speed, -1.25f);
    EXPECT_EQ(all->shared->Character.name(), "Unit");
    ASSERT_EQ(all->roster.size(), 2u);
    EXPECT_EQ(all->roster[1].Name, "two");
    EXPECT_EQ(all->roster[1].Hp, 2);

    // A method binding calls the named method with the bound argument.
    ASSERT_FALSE(all->onClick.empty());
    // invoke() passes nothing, so the amount comes from the binding's own data: added starts at 0
    // and is 3 after this one call.
    EXPECT_TRUE(all->onClick.invoke());
    EXPECT_EQ(all->holder->added, 3);
}

TEST_F(FieldsTest, ObjectPropertiesAndTransformAreApplied) {
    auto roots = loader->instantiateScene(runner.engine(), "scenes/every_kind.json");
    GameObject& main = *roots[0];
    EXPECT_EQ(main.name(), "Main");
    EXPECT_EQ(main.tag(), "Character");
    EXPECT_EQ(main.layer(), LayerTable::kEnemy);
    EXPECT_EQ(main.transform().localPosition, (Vec3{1.5f, -2, 3}));
    EXPECT_FLOAT_EQ(main.transform().localRotationDegrees, 90);
    EXPECT_EQ(main.transform().localScale, (Vec3{2, 3, 1}));
    // The child is inactive and hidden from the hierarchy, yet children() of its parent still
    // lists it.
    GameObject& child = *main.children().at(0);
    EXPECT_EQ(child.name(), "Child");
    EXPECT_FALSE(child.activeSelf());
    EXPECT_TRUE(child.hiddenFromHierarchy());
    EXPECT_EQ(child.tag(), "Untagged");
}

TEST_F(FieldsTest, OnCreateRunsOnceEveryFieldOfTheLoadIsRead) {
    auto& counts = testing::HookCounts::instance();
    // The counters are shared by the whole process, so they are cleared first; otherwise loads
    // made by earlier tests would be counted here.
    counts = {};
    auto roots = loader->instantiateScene(runner.engine(), "scenes/every_kind.json");
    auto* all = roots[0]->getComponent<Everything>();
    EXPECT_EQ(counts.created, 1);
    // Tells the orders apart: a hook that ran before the fields were read would have copied the
    // default 0, and one that never ran would have left -1.
    EXPECT_EQ(all->countAtCreate, -42);
    // The holder sits on an object later in the file.
    EXPECT_TRUE(all->holderAtCreate);
}

TEST_F(FieldsTest, ComponentsThatReferToEachOtherBothSeeTheOtherAtCreate) {
    // The scene's content is made by a callback that uses the engine it is handed. The roots
    // returned by the loader are dropped here, so the components are looked up through the engine
    // below.
    runner.engine().scenes().add(
        3, "map", [this](Engine& engine) { loader->instantiateScene(engine, "scenes/map.json"); });
    ASSERT_TRUE(runner.engine().loadScene(3));
    runner.step();
    auto* left = runner.engine().findComponent<testing::Left>();
    auto* right = runner.engine().findComponent<testing::Right>();
    ASSERT_NE(left, nullptr);
    ASSERT_NE(right, nullptr);
    EXPECT_EQ(left->right.get(), right);
    EXPECT_EQ(right->left.get(), left);
    // Each flag is set in its component's own onCreate. Whichever hook runs first must already
    // find the other component, so both references have to be filled in before either hook is
    // called.
    EXPECT_TRUE(left->sawRight);
    EXPECT_TRUE(right->sawLeft);
}

// The object carries a Holder, which lists "add", and a Derived, which lists no methods. The
// binding therefore has to go by the component name in the data, and naming the wrong one has to
// fail.
TEST_F(FieldsTest, BindingsPickTheNamedComponentAndTakeAControlsArgument) {
    GameObject& object = runner.engine().createObject("o");
    object.addComponent<Holder>();
    auto& second = object.addComponent<testing::Derived>();
    static_cast<void>(second);
    // A minimal context for reading one value without a file. It resolves any key to the single
    // object it was given, so the "o" in the JSON below is never looked up; templates and shared
    // records are refused through fail.
    struct Context final : ReadContext {
        explicit Context(ComponentRegistry& r, GameObject& o) : registry_(r), object_(o) {}
        Engine& engine() override { return object_.engine(); }
        const ComponentRegistry& registry() const override { return registry_; }
        GameObject& object(std::string_view) override { return object_; }
        Component& componentNamed(GameObject& target, std::string_view type) override {
            for (Component* c : target.components()) {
                // Returns the first component in the object's order that is an instance of the
                // named type. The result of find is dereferenced at once, so the name must be
                // registered, as both names used below are.
                if (registry_.find(type)->isInstance(*c)) {
                    return *c;
                }
            }
            // fail is declared [[noreturn]], which is why this path needs no return value.
            fail("none");
        }
        std::string typeName(std::type_index type) const override { return registry_.nameOf(type); }
        const ObjectTemplate& objectTemplate(std::string_view) override { fail("none"); }
        std::shared_ptr<void> sharedRecord(
            std::string_view, std::type_index,
            const std::function<std::shared_ptr<void>(const nlohmann::json&, ReadContext&)>&)
            override {
            fail("none");
        }
        // Supplies the exception behind fail, with a fixed file and object name and whatever field
        // path the readers have pushed at that moment.
        void raise(const std::string& problem) const override {
            throw DataError("inline", "o", fieldPath(), problem);
        }
        ComponentRegistry& registry_;
        GameObject& object_;
    } context(registry, object);

    MethodBinding bound;
    readValue(nlohmann::json::parse(R"({"object": "o", "method": "add", "component": "Holder"})"),
              bound, context);
    ASSERT_FALSE(bound.empty());
    // The JSON binds no argument, so the 5 given here is what reaches add, and added goes from 0
    // to 5.
    EXPECT_TRUE(bound.invokeWith(5));  // a control passing its value
    EXPECT_EQ(object.getComponent<Holder>()->added, 5);
    // The context does find the Derived on the object, so this read fails on the method name and
    // not on a missing component.
    EXPECT_THROW(readValue(nlohmann::json::parse(
                               R"({"object": "o", "method": "add", "component": "Derived"})"),
                           bound, context),
                 DataError);
    // A binding whose component is gone does nothing.
    object.destroy();
    // The engine is stepped after destroy before the binding is tried again. invoke() then has to
    // notice that its component no longer exists and return false.
    runner.step();
    EXPECT_FALSE(bound.invoke());
}

TEST(FieldsOfTypes, DerivedTypesCarryTheirBaseFields) {
    ComponentRegistry registry;
    testing::registerTestTypes(registry);
    const ComponentType* type = registry.find("Derived");
    ASSERT_NE(type, nullptr);
    // The order matters in this comparison: Derived's describe pulls in the base first, so HP
    // comes before Money.
    EXPECT_EQ(type->fieldNames(), (std::vector<std::string>{"HP", "Money"}));
    EXPECT_TRUE(registry.find("Holder")->hasMethod("poke"));
    EXPECT_THROW(registry.add<Holder>("Holder"), std::invalid_argument);
    // A new name does not help: a type can be registered once only, which keeps the lookup from a
    // type to its name unambiguous.
    EXPECT_THROW(registry.add<Holder>("HolderAgain"), std::invalid_argument);
}

TEST(FieldsOfTypes, SendMethodCallsEveryComponentThatListsTheMethod) {
    ComponentRegistry registry;
    testing::registerTestTypes(registry);
    HeadlessRunner runner;
    GameObject& object = runner.engine().createObject("o");
    auto& first = object.addComponent<Holder>();
    auto& second = object.addComponent<Holder>();
    object.addComponent<testing::Derived>();
    // The result counts the calls made. Three components sit on the object but only the two
    // Holders list "poke", so it is 2.
    EXPECT_EQ(sendMethod(registry, object, "poke"), 2);
    EXPECT_EQ(sendMethod(registry, object, "add", 4), 2);
    // A method nobody lists is no error here, only a count of 0, unlike a binding in data, which
    // fails its load when the method is missing.
    EXPECT_EQ(sendMethod(registry, object, "missing"), 0);
    EXPECT_EQ(first.pokes, 1);
    EXPECT_EQ(second.added, 4);
}

}  // namespace
}  // namespace platform::engine::data
