/*
 * Drives an engine turn by turn through a HeadlessRunner and checks which hooks run, in what
 * order, and when objects really disappear. Probe and the small helper classes below append lines
 * such as "a:update" to a Trace that each of them holds by pointer, and a test then compares the
 * whole trace, or one kind of event picked out with `only`. Since nothing moves between calls to
 * the runner, a check placed before a step sees the immediate effect of a call, and one placed
 * after it sees what the turn did.
 */
#include <gtest/gtest.h>

#include <stdexcept>

#include "platform/engine/headless_runner.h"
#include "platform/engine/ref.h"
#include "platform/engine/tests/probe.h"
#include "platform/log/log.h"

namespace platform::engine {
namespace {

using testing::only;
using testing::Probe;
using testing::Trace;

// The expected trace has two rounds of fixed and update for three steps: the object is marked
// between turns, so the third step adds nothing but the destroy line.
TEST(Lifecycle, CreateThenFirstRunThenStepsThenDestroyAtEndOfTurn) {
    Trace trace;  // outlives the runner: destruction hooks write to it
    HeadlessRunner runner;
    GameObject& object = runner.engine().createObject("thing");
    object.addComponent<Probe>(trace, "a");
    EXPECT_EQ(trace, (Trace{"a:create"}));  // onCreate runs inside addComponent

    runner.step(0.02);  // exactly one fixed step
    runner.step(0.02);
    object.destroy();
    EXPECT_EQ(trace.back(), "a:update");  // destruction waits for the end of a turn
    EXPECT_EQ(runner.engine().findObject("thing"), nullptr);  // but the object is no longer live
    runner.step(0.02);

    // A doomed object gets no more calls before its destruction.
    EXPECT_EQ(trace, (Trace{"a:create", "a:start", "a:fixed", "a:update", "a:fixed", "a:update",
                            "a:destroy"}));
    // The lookup before the step missed an object that was only marked; this one runs after the
    // object is gone.
    EXPECT_EQ(runner.engine().findObject("thing"), nullptr);
}

// The order is one sequence across objects. Components are added as b, a, c, while walking the
// objects in creation order would give a, b, c.
TEST(Lifecycle, ComponentsAreCalledInTheOrderTheyWereAdded) {
    Trace trace;  // outlives the runner: destruction hooks write to it
    HeadlessRunner runner;
    GameObject& first = runner.engine().createObject("first");
    GameObject& second = runner.engine().createObject("second");
    second.addComponent<Probe>(trace, "b");
    first.addComponent<Probe>(trace, "a");
    second.addComponent<Probe>(trace, "c");
    runner.step(0.02);
    EXPECT_EQ(only(trace, "update"), (Trace{"b:update", "a:update", "c:update"}));
    EXPECT_EQ(only(trace, "fixed"), (Trace{"b:fixed", "a:fixed", "c:fixed"}));
}

// Adds a probe to a new object from its first update.
class Spawner : public Component {
  public:
    explicit Spawner(Trace& trace) : trace_(&trace) {}

  protected:
    void onUpdate() override {
        // One-shot guard: without it the second step would create another "late" object and add a
        // second create line to the trace.
        if (!spawned_) {
            spawned_ = true;
            engine().createObject("late").addComponent<Probe>(*trace_, "late");
        }
    }

  private:
    Trace* trace_;
    bool spawned_ = false;
};

// The first step runs the spawner's update, which leaves only the create line. Start, fixed and
// update all belong to the second step, with start ahead of the fixed step.
TEST(Lifecycle, ObjectCreatedDuringAnUpdateStartsAtTheNextTurnBeforeItsFirstCall) {
    Trace trace;  // outlives the runner: destruction hooks write to it
    HeadlessRunner runner;
    runner.engine().createObject("spawner").addComponent<Spawner>(trace);
    runner.step(0.02);
    EXPECT_EQ(trace, (Trace{"late:create"}));
    runner.step(0.02);
    EXPECT_EQ(trace, (Trace{"late:create", "late:start", "late:fixed", "late:update"}));
}

TEST(Lifecycle, InactiveObjectsAreNotStartedOrUpdatedUntilActivated) {
    Trace trace;  // outlives the runner: destruction hooks write to it
    HeadlessRunner runner;
    GameObject& parent = runner.engine().createObject("parent");
    GameObject& child = runner.engine().createObject("child", &parent);
    auto& probe = child.addComponent<Probe>(trace, "c");
    // Switched off before the first step, so the child's probe has been created but not yet
    // started.
    parent.setActive(false);
    runner.runFor(0.1, 0.02);
    EXPECT_EQ(trace, (Trace{"c:create"}));
    // The child's own flag stays on; it is the inactive parent that makes it inactive in the
    // hierarchy.
    EXPECT_FALSE(child.activeInHierarchy());
    EXPECT_TRUE(child.activeSelf());

    parent.setActive(true);
    runner.step(0.02);
    // The turns spent inactive are not made up for: one step after activation gives one start, one
    // fixed and one update.
    EXPECT_EQ(trace, (Trace{"c:create", "c:start", "c:fixed", "c:update"}));

    probe.setEnabled(false);
    runner.step(0.02);
    // The count of 1 comes from the step before; an update reaching the disabled probe would make
    // it 2.
    EXPECT_EQ(probe.updates, 1);
}

TEST(Lifecycle, DestroyingAnObjectDestroysItsChildrenAndEmptiesReferences) {
    Trace trace;  // outlives the runner: destruction hooks write to it
    HeadlessRunner runner;
    Engine& engine = runner.engine();
    GameObject& root = engine.createObject("root");
    GameObject& child = engine.createObject("child", &root);
    GameObject& grandchild = engine.createObject("grandchild", &child);
    // Despite its name it has no parent, so it lies outside the subtree that is destroyed and
    // serves as the control case.
    GameObject& sibling = engine.createObject("sibling");
    root.addComponent<Probe>(trace, "root");
    grandchild.addComponent<Probe>(trace, "grandchild");
    auto& siblingProbe = sibling.addComponent<Probe>(trace, "sibling");
    Ref<GameObject> childRef = child;
    Ref<Probe> siblingRef = siblingProbe;
    runner.step(0.02);
    trace.clear();

    child.destroy();
    // The mark travels down the whole subtree inside destroy(), before any turn runs.
    EXPECT_TRUE(grandchild.isDestroyed());
    EXPECT_TRUE(childRef);  // still there until the end of the turn
    runner.step(0.02);

    EXPECT_FALSE(childRef);
    EXPECT_TRUE(siblingRef);
    // `child` carries no probe, so the destroyed pair leaves a single destroy line.
    EXPECT_EQ(only(trace, "destroy"), (Trace{"grandchild:destroy"}));
    EXPECT_TRUE(root.children().empty());
    // Four objects were created; `child` and `grandchild` are gone, which leaves `root` and
    // `sibling`.
    EXPECT_EQ(engine.objectCount(), 2U);
    EXPECT_EQ(engine.findObject("grandchild"), nullptr);
}

TEST(Lifecycle, DestroyingOneComponentLeavesTheObject) {
    Trace trace;  // outlives the runner: destruction hooks write to it
    HeadlessRunner runner;
    GameObject& object = runner.engine().createObject("object");
    auto& a = object.addComponent<Probe>(trace, "a");
    object.addComponent<Probe>(trace, "b");
    Ref<Probe> aRef = a;
    runner.step(0.02);
    trace.clear();
    runner.engine().destroy(a);
    runner.step(0.02);
    EXPECT_FALSE(aRef);
    // The marked component gets neither fixed nor update in its last turn, while its neighbour on
    // the same object runs as usual; the destroy line comes last.
    EXPECT_EQ(trace, (Trace{"b:fixed", "b:update", "a:destroy"}));
    EXPECT_EQ(object.components().size(), 1U);
}

// The single-instance rule: a second copy destroys its own object from its creation hook.
class Single : public Component {
  public:
    // Static, so it outlasts an engine. Unless onDestroy cleared it, the next engine's first
    // Single would take itself for a duplicate.
    static inline Single* instance = nullptr;
    explicit Single(Trace& trace) : trace_(&trace) {}

  protected:
    void onCreate() override {
        if (instance != nullptr) {
            trace_->push_back("duplicate destroys itself");
            gameObject().destroy();
            // Leaving here keeps the copy from overwriting `instance` with a pointer to an object
            // that is about to go.
            return;
        }
        instance = this;
    }
    void onStart() override { trace_->push_back("start " + gameObject().name()); }
    void onDestroy() override {
        trace_->push_back("destroy " + gameObject().name());
        // A copy's destruction runs this hook too; without the comparison it would clear the
        // pointer to the surviving first one.
        if (instance == this) {
            instance = nullptr;
        }
    }

  private:
    Trace* trace_;
};

TEST(Lifecycle, ComponentMayDestroyItsOwnObjectFromItsCreationHook) {
    Trace trace;  // outlives the runner: destruction hooks write to it
    HeadlessRunner runner;
    GameObject& first = runner.engine().createObject("first");
    first.addComponent<Single>(trace);
    GameObject& second = runner.engine().createObject("second");
    second.addComponent<Single>(trace);
    // Building goes on after the hook: more components on the doomed object are harmless.
    second.addComponent<Probe>(trace, "extra");
    runner.runFor(0.1, 0.02);

    // "extra" is still created on the marked object, but neither it nor the copy is started:
    // "start first" is the only start line.
    EXPECT_EQ(trace, (Trace{"duplicate destroys itself", "extra:create", "start first",
                            "destroy second", "extra:destroy"}));
    EXPECT_EQ(runner.engine().findObject("second"), nullptr);
    EXPECT_EQ(runner.engine().findComponent<Single>(), Single::instance);
    EXPECT_EQ(&Single::instance->gameObject(), &first);
    first.destroy();
    runner.step();
    EXPECT_EQ(Single::instance, nullptr);
}

class QuitRequester : public Component {
  protected:
    void onUpdate() override {
        // The turn count starts at 1, so the request is made during the update of the third turn.
        if (time().frameCount() == 3) {
            engine().requestQuit();
        }
    }
};

TEST(Lifecycle, QuitSendsQuitNoticesToEveryComponentThenDestroysEverything) {
    Trace trace;  // outlives the runner: destruction hooks write to it
    HeadlessRunner runner;
    Engine& engine = runner.engine();
    engine.createObject("quitter").addComponent<QuitRequester>();
    engine.createObject("a").addComponent<Probe>(trace, "a");
    GameObject& hidden = engine.createObject("@hidden");
    hidden.setHiddenFromHierarchy(true);
    hidden.addComponent<Probe>(trace, "hidden");
    GameObject& inactive = engine.createObject("inactive");
    // Keeps the probe from being started or updated, yet the quit and destroy notices below still
    // reach it.
    inactive.setActive(false);
    inactive.addComponent<Probe>(trace, "inactive");

    // One second in steps of 0.02 would take about 50 turns; the quit cuts it to 3.
    const auto turns = runner.runFor(1.0, 0.02);
    EXPECT_EQ(turns, 3U);  // the loop stops once quit
    EXPECT_TRUE(engine.hasQuit());

    // The last six lines are the shutdown: all three quit notices come before the first
    // destruction, so a quit hook still finds the other objects in place.
    Trace tail(trace.end() - 6, trace.end());
    EXPECT_EQ(tail, (Trace{"a:quit", "hidden:quit", "inactive:quit", "a:destroy", "hidden:destroy",
                           "inactive:destroy"}));
    EXPECT_EQ(engine.objectCount(), 0U);

    // After the quit a further step calls no hook, and post() refuses new work by returning false.
    const auto before = trace.size();
    runner.step();
    EXPECT_EQ(trace.size(), before);
    EXPECT_FALSE(engine.post([] {}));
}

TEST(Lifecycle, PauseNoticesReachEveryComponent) {
    Trace trace;  // outlives the runner: destruction hooks write to it
    HeadlessRunner runner;
    runner.engine().createObject("a").addComponent<Probe>(trace, "a");
    runner.engine().createObject("b").addComponent<Probe>(trace, "b");
    runner.step();
    trace.clear();
    runner.engine().sendApplicationPause(true);
    runner.engine().sendApplicationPause(false);
    // No step follows the two calls, so the notices are delivered inside them, and the pause
    // reaches both probes before the resume begins.
    EXPECT_EQ(trace, (Trace{"a:pause", "b:pause", "a:resume", "b:resume"}));
}

class Thrower : public Component {
  protected:
    void onUpdate() override { throw std::runtime_error("boom in update"); }
};

TEST(Lifecycle, AnExceptionFromAHookIsLoggedAndTheLoopGoesOn) {
    log::ScopedCapture capture;
    Trace trace;  // outlives the runner: destruction hooks write to it
    HeadlessRunner runner;
    runner.engine().createObject("bad").addComponent<Thrower>();
    auto& probe = runner.engine().createObject("good").addComponent<Probe>(trace, "good");
    // Five turns, each with a throw from "bad", which was added first; the probe behind it must
    // still get all five updates.
    runner.runFor(0.05, 0.01);
    EXPECT_EQ(probe.updates, 5);
    EXPECT_TRUE(capture->contains("boom in update", log::Level::error));
    EXPECT_TRUE(capture->contains("'bad'", log::Level::error));
}

TEST(Lifecycle, TransformComposesAlongTheParentChain) {
    HeadlessRunner runner;
    GameObject& parent = runner.engine().createObject("parent");
    parent.transform().localPosition = {10, 0, 0};
    parent.transform().localRotationDegrees = 90;
    parent.transform().localScale = {2, 2, 1};
    GameObject& child = runner.engine().createObject("child", &parent);
    child.transform().localPosition = {1, 0, 0};
    // Scale, then rotation, then translation: (1, 0) doubles to (2, 0), turns by 90 degrees to (0,
    // 2) and moves by (10, 0) to (10, 2).
    const Vec3 world = child.transform().position();
    EXPECT_NEAR(world.x, 10, 1e-5);
    EXPECT_NEAR(world.y, 2, 1e-5);
    // The inverse way: (10, -4) less the parent's position is (0, -4), turned back by 90 degrees
    // (-4, 0), and halved (-2, 0).
    child.transform().setPosition({10, -4, 0});
    EXPECT_NEAR(child.transform().localPosition.x, -2, 1e-5);
    EXPECT_NEAR(child.transform().localPosition.y, 0, 1e-5);
    EXPECT_FALSE(parent.setParent(&child));  // would make a cycle
    EXPECT_EQ(parent.parent(), nullptr);
}

// Records the subsystem and frontend hooks into the same trace as the components.
class RecordingSubsystem : public Subsystem {
  public:
    explicit RecordingSubsystem(Trace& trace) : trace_(&trace) {}
    void fixedStep(Engine&, double dt) override {
        // std::to_string writes six decimals, "0.020000", and the first four characters give the
        // "0.02" that the test expects.
        trace_->push_back("subsystem:fixedStep " + std::to_string(dt).substr(0, 4));
    }
    void beginFrame(Engine&) override { trace_->push_back("subsystem:beginFrame"); }
    void endFrame(Engine&, double) override { trace_->push_back("subsystem:endFrame"); }

  private:
    Trace* trace_;
};

class RecordingFrontend : public Frontend {
  public:
    explicit RecordingFrontend(Trace& trace) : trace_(&trace) {}
    void beginTurn(Engine&) override { trace_->push_back("frontend:beginTurn"); }
    void present(Engine&) override { trace_->push_back("frontend:present"); }

  private:
    Trace* trace_;
};

class RoutineStarter : public Component {
  public:
    explicit RoutineStarter(Trace& trace) : trace_(&trace) {}

  protected:
    void onStart() override { startRoutine(tick()); }

  private:
    Routine tick() {
        for (;;) {
            // Waiting comes first in the loop, so starting the routine records nothing and each
            // later turn adds one line.
            co_await nextTurn();
            trace_->push_back("routine");
        }
    }
    Trace* trace_;
};

TEST(Lifecycle, OneTurnRunsItsPhasesInTheDocumentedOrder) {
    Trace trace;
    HeadlessRunner runner;
    Engine& engine = runner.engine();
    engine.addSubsystem(std::make_unique<RecordingSubsystem>(trace));
    engine.setFrontend(std::make_unique<RecordingFrontend>(trace));
    GameObject& object = engine.createObject("object");
    object.addComponent<Probe>(trace, "p");
    object.addComponent<RoutineStarter>(trace);
    // A warm-up turn takes the create and start lines out of the way, so that the cleared trace
    // then holds one ordinary turn.
    runner.step(0.02);
    trace.clear();
    engine.post([&] { trace.push_back("posted"); });
    // 0.04 s holds two fixed steps of 0.02, so the component and subsystem pair appears twice
    // while update, routine and present appear once.
    runner.step(0.04);
    EXPECT_EQ(trace, (Trace{"frontend:beginTurn", "posted", "p:fixed", "subsystem:fixedStep 0.02",
                            "p:fixed", "subsystem:fixedStep 0.02", "subsystem:beginFrame",
                            "p:update", "routine", "subsystem:endFrame", "frontend:present"}));
    // Lookup by the base class finds the same object as lookup by its own class.
    EXPECT_EQ(engine.findSubsystem<RecordingSubsystem>(), engine.findSubsystem<Subsystem>());
}

// Creates a replacement of itself whenever it is destroyed.
class Phoenix : public Component {
  protected:
    // Each destruction adds one new object, so a teardown that simply repeated until no objects
    // were left would not end.
    void onDestroy() override { engine().createObject("phoenix").addComponent<Phoenix>(); }
};

TEST(Lifecycle, TeardownEndsEvenWhenDestructionHooksKeepCreatingObjects) {
    log::ScopedCapture capture;
    {
        // The inner scope destroys the runner, and with it the engine, while the capture is still
        // listening.
        HeadlessRunner runner;
        runner.engine().createObject("phoenix").addComponent<Phoenix>();
        runner.step();
    }
    EXPECT_TRUE(capture->contains("kept creating objects", log::Level::error));
}

TEST(Lifecycle, FindChildFollowsAPathOfNames) {
    HeadlessRunner runner;
    Engine& engine = runner.engine();
    GameObject& canvas = engine.createObject("Canvas");
    GameObject& panel = engine.createObject("Panel", &canvas);
    GameObject& ok = engine.createObject("Ok", &panel);
    EXPECT_EQ(canvas.findChild("Panel"), &panel);
    EXPECT_EQ(canvas.findChild("Panel/Ok"), &ok);
    // Each name in the path is matched against direct children only, so "Ok" is not found from two
    // levels up.
    EXPECT_EQ(canvas.findChild("Ok"), nullptr);
    EXPECT_EQ(canvas.findChild("Panel/Missing"), nullptr);
    // An empty path gives null rather than the object itself.
    EXPECT_EQ(canvas.findChild(""), nullptr);
    ok.destroy();
    // No step has run since destroy(): a marked object drops out of path lookup at once.
    EXPECT_EQ(canvas.findChild("Panel/Ok"), nullptr);
}

}  // namespace
}  // namespace platform::engine
