/*
 * Checks scene loading, searches for components and building objects from templates. A scene is a
 * builder registered under a number and a name; loadScene accepts or refuses the request at once,
 * but the swap waits for the start of the next turn, or for the end of the current one if asked
 * for during it. The swap destroys what is not kept and runs the builder. Probes and Manager write
 * to a shared trace, which the load tests clear in between to see just what the second load did.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "platform/engine/headless_runner.h"
#include "platform/engine/ref.h"
#include "platform/engine/tests/probe.h"
#include "platform/log/log.h"

namespace platform::engine {
namespace {

using testing::only;
using testing::Probe;
using testing::Trace;

// A manager that keeps one live instance and makes itself survive scene loads.
class Manager : public Component {
  public:
    // Shared by the whole process, so a value left by one test would reach the next; SetUp clears
    // it.
    static inline Manager* instance = nullptr;
    explicit Manager(Trace& trace) : trace_(&trace) {}
    int starts = 0;

  protected:
    void onCreate() override {
        // A later copy asks for its own destruction and leaves instance alone, so the first one
        // stays in charge. The return keeps the copy from taking over.
        if (instance != nullptr) {
            gameObject().destroy();
            return;
        }
        instance = this;
    }
    void onStart() override {
        ++starts;
        // Kept from its first start on, not from its creation, so a load that came before that
        // start would still remove it.
        engine().keepAcrossLoads(gameObject());
    }
    void onDestroy() override {
        trace_->push_back("manager destroyed");
        // The destroyed copy comes through here as well; without this check it would clear the
        // pointer to the live manager.
        if (instance == this) {
            instance = nullptr;
        }
    }

  private:
    Trace* trace_;
};

std::vector<std::string> names(const std::vector<GameObject*>& objects) {
    std::vector<std::string> result;
    for (const GameObject* object : objects) {
        result.push_back(object->name());
    }
    return result;
}

class Scenes : public ::testing::Test {
  protected:
    void SetUp() override {
        Manager::instance = nullptr;
        Engine& engine = runner.engine();
        engine.scenes().add(1, "start", [this](Engine& e) {
            e.createObject("Manager").addComponent<Manager>(trace);
            GameObject& level = e.createObject("Level1");
            level.addComponent<Probe>(trace, "level1");
            e.createObject("Level1Child", &level).addComponent<Probe>(trace, "level1child");
            // Kept and hidden at once, so it survives loads but does not appear among the
            // hierarchy roots.
            GameObject& kernel = e.createObject("@kernel");
            kernel.setHiddenFromHierarchy(true);
            kernel.keepAcrossLoads();
            kernel.addComponent<Probe>(trace, "kernel");
        });
        engine.scenes().add(3, "map", [this](Engine& e) {
            e.createObject("Manager").addComponent<Manager>(trace);  // the scene's own copy
            e.createObject("Level3").addComponent<Probe>(trace, "level3");
        });
    }

    // Declared before runner and so outlives it, since the components still write to it when the
    // engine is torn down.
    Trace trace;
    HeadlessRunner runner;
};

TEST_F(Scenes, LoadReplacesEverythingExceptKeptAndHiddenKeptObjects) {
    Engine& engine = runner.engine();
    ASSERT_TRUE(engine.loadScene(1));
    runner.step(0.02);  // requested between turns: applied at the start of this one
    EXPECT_EQ(engine.activeScene().buildIndex, 1);
    Manager* manager = Manager::instance;
    ASSERT_NE(manager, nullptr);
    GameObject* kernel = engine.findObject("@kernel");
    ASSERT_NE(kernel, nullptr);
    // Level1Child is missing because it is no root, @kernel because it is hidden, though
    // findObject still finds it.
    EXPECT_EQ(names(engine.hierarchyRoots()), (std::vector<std::string>{"Manager", "Level1"}));

    trace.clear();
    ASSERT_TRUE(engine.loadScene("map"));
    runner.step(0.02);  // requested between turns
    EXPECT_EQ(engine.activeScene().name, "map");
    // The child goes before its parent. The manager's own entry has no label and colon, so only()
    // would leave it out.
    EXPECT_EQ(only(trace, "destroy"), (Trace{"level1child:destroy", "level1:destroy"}));
    EXPECT_EQ(engine.findObject("Level1"), nullptr);
    EXPECT_EQ(engine.findObject("Level1Child"), nullptr);
    EXPECT_EQ(engine.findObject("@kernel"), kernel);
    EXPECT_EQ(Manager::instance, manager);  // the scene's copy destroyed itself
    EXPECT_EQ(engine.findComponents<Manager>().size(), 1U);
    EXPECT_EQ(manager->starts, 1);
    EXPECT_EQ(names(engine.hierarchyRoots()), (std::vector<std::string>{"Manager", "Level3"}));
    EXPECT_NE(std::find(trace.begin(), trace.end(), "kernel:fixed"), trace.end());
}

// Loads the scene it was told to when it first updates.
class Loader : public Component {
  public:
    explicit Loader(int target) : target_(target) {}

  protected:
    void onUpdate() override {
        if (!done_) {
            done_ = true;
            engine().loadScene(target_);
        }
    }

  private:
    int target_;
    bool done_ = false;
};

TEST_F(Scenes, LoadRequestedDuringATurnHappensAtItsEnd) {
    Engine& engine = runner.engine();
    engine.loadScene(1);
    runner.step(0.02);
    engine.findObject("Level1")->addComponent<Loader>(3);
    trace.clear();
    runner.step(0.02);  // Loader starts and requests the load in its update
    // Already the new scene although a single step ran: the request came in the update and the
    // load closed the same turn.
    EXPECT_EQ(engine.activeScene().buildIndex, 3);
    ASSERT_NE(engine.findObject("Level3"), nullptr);
    // The new scene's components were created at the end of the turn and have not run.
    EXPECT_EQ(only(trace, "update"),
              (Trace{"level1:update", "level1child:update", "kernel:update"}));
    EXPECT_NE(std::find(trace.begin(), trace.end(), "level3:create"), trace.end());
    EXPECT_EQ(std::find(trace.begin(), trace.end(), "level3:start"), trace.end());
    runner.step(0.02);
    EXPECT_EQ(trace.back(), "level3:update");
}

TEST_F(Scenes, UnknownScenesAreRefusedAndNothingChanges) {
    log::ScopedCapture capture;
    Engine& engine = runner.engine();
    engine.loadScene(1);
    runner.step();
    // Refused at the call, by number and by name; the step after them shows that nothing was left
    // pending.
    EXPECT_FALSE(engine.loadScene(9));
    EXPECT_FALSE(engine.loadScene("nowhere"));
    runner.step();
    EXPECT_EQ(engine.activeScene().buildIndex, 1);
    EXPECT_NE(engine.findObject("Level1"), nullptr);
    EXPECT_TRUE(capture->contains("build number 9", log::Level::warning));
}

TEST(SceneCatalog, RejectsBadRegistrations) {
    SceneCatalog catalog;
    catalog.add(0, "a", [](Engine&) {});
    EXPECT_THROW(catalog.add(-1, "b", [](Engine&) {}), std::invalid_argument);
    EXPECT_THROW(catalog.add(1, "c", nullptr), std::invalid_argument);
    // The name a already belongs to build number 0, and a second number may not take it.
    EXPECT_THROW(catalog.add(2, "a", [](Engine&) {}), std::invalid_argument);
    catalog.add(0, "a2", [](Engine&) {});  // replacing a build number is allowed
    EXPECT_EQ(catalog.find(0)->name, "a2");
    // Replacing number 0 also drops its old name, so a lookup by that name finds nothing.
    EXPECT_EQ(catalog.find("a"), nullptr);
}

TEST(KeepAcrossLoads, KeepingAChildKeepsItsRoot) {
    Trace trace;
    HeadlessRunner runner;
    Engine& engine = runner.engine();
    engine.scenes().add(0, "empty", [](Engine&) {});
    GameObject& root = engine.createObject("root");
    GameObject& child = engine.createObject("child", &root);
    engine.createObject("other").addComponent<Probe>(trace, "other");
    // Called on the child, but the root gets the mark as well: a child would otherwise go down
    // with its destroyed root.
    child.keepAcrossLoads();
    EXPECT_TRUE(root.keptAcrossLoads());
    engine.loadScene(0);
    runner.step();
    EXPECT_NE(engine.findObject("root"), nullptr);
    EXPECT_NE(engine.findObject("child"), nullptr);
    EXPECT_EQ(engine.findObject("other"), nullptr);
}

class Unit : public Component {};
class Tower : public Unit {};
class Base : public Component {};

TEST(FindComponent, FindsTheOneLiveComponentOfAKind) {
    HeadlessRunner runner;
    Engine& engine = runner.engine();
    EXPECT_EQ(engine.findComponent<Unit>(), nullptr);

    GameObject& hidden = engine.createObject("@hidden");
    hidden.setHiddenFromHierarchy(true);
    Base& base = hidden.addComponent<Base>();
    GameObject& off = engine.createObject("off");
    off.setActive(false);
    Unit& inactiveUnit = off.addComponent<Unit>();
    GameObject& doomed = engine.createObject("doomed");
    doomed.addComponent<Tower>();
    // No turn ends in this test, so the object is only marked for destruction; the searches below
    // must skip it by that mark.
    doomed.destroy();
    Tower& tower = engine.createObject("tower").addComponent<Tower>();

    EXPECT_EQ(engine.findComponent<Base>(), &base);   // hidden objects are searched
    EXPECT_EQ(engine.findComponent<Unit>(), &tower);  // derived kinds count; doomed skipped
    // With true, inactive objects count too, and the unit on off, made before tower, comes first.
    EXPECT_EQ(engine.findComponent<Unit>(true), &inactiveUnit);
    EXPECT_EQ(engine.findComponents<Unit>().size(), 1U);
    EXPECT_EQ(engine.findComponents<Unit>(true).size(), 2U);
    EXPECT_EQ(tower.gameObject().getComponent<Unit>(), &tower);
    EXPECT_EQ(tower.gameObject().getComponent<Base>(), nullptr);
}

TEST(Templates, InstantiateBuildsACopyAtAPosition) {
    HeadlessRunner runner;
    Engine& engine = runner.engine();
    GameObject& battle = engine.createObject("battle");
    battle.addComponent<Base>();
    // Runs for each instantiate on a fresh object, so a and b each get their own weapon.
    const ObjectTemplate unit("Unit", [](GameObject& object) {
        object.setTag("Player");
        object.setLayer(8);
        GameObject& weapon = object.engine().createObject("Weapon", &object);
        weapon.transform().localPosition = {1, 0, 0};
        weapon.addComponent<Unit>();
    });
    GameObject& a = engine.instantiate(unit, {5, 2, 0}, &battle);
    GameObject& b = engine.instantiate(unit, {-5, 0, 0});
    EXPECT_NE(&a, &b);
    EXPECT_EQ(a.name(), "Unit");
    EXPECT_EQ(a.tag(), "Player");
    EXPECT_EQ(a.layer(), 8);
    EXPECT_EQ(a.transform().position(), (Vec3{5, 2, 0}));
    ASSERT_EQ(a.children().size(), 1U);
    // Parent position plus local offset: {5, 2, 0} + {1, 0, 0}.
    EXPECT_EQ(a.children()[0]->transform().position(), (Vec3{6, 2, 0}));
    // A weapon finds the battle's component among its parents.
    EXPECT_NE(a.children()[0]->getComponentInParent<Base>(), nullptr);
    // b was built without a parent, so its weapon has no battle above it.
    EXPECT_EQ(b.children()[0]->getComponentInParent<Base>(), nullptr);
    // The search goes deeper than direct children: the weapon under a is two levels below battle.
    EXPECT_EQ(battle.getComponentsInChildren<Unit>().size(), 1U);
}

}  // namespace
}  // namespace platform::engine
