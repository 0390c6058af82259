// State machines from data: parameters and transitions, cross-fades with their enter and
// exit hooks, events at their time, poses, and the freeze at time scale 0.

#include "platform/engine/animation/animator.h"

#include <gtest/gtest.h>

#include "platform/engine/animation/animation_system.h"
#include "platform/engine/animation/behaviour_types.h"
#include "platform/engine/data/data_loader.h"
#include "platform/engine/headless_runner.h"

namespace platform::engine::animation {
namespace {

// Seconds per turn. The times noted in the tests add up in these steps: one step and then a 0.1 s
// run leave a state at 0.15 s.
constexpr double kDelta = 0.05;

// Shared by the whole test process and built on first use, so SetUp has to empty it before each
// test.
std::vector<std::string>& hookLog() {
    static std::vector<std::string> log;
    return log;
}

// Writes to the shared log and not to a member, because each animator runs its own copy of the
// behaviour and the tests hold no pointer to that copy. The label read from data tells the states
// apart.
class Counting : public StateBehaviour {
  public:
    std::string label;
    static void describe(data::Fields<Counting>& f) { f("label", &Counting::label); }
    void onStateEnter(Animator&, const StateSpec&) override {
        hookLog().push_back("enter:" + label);
    }
    void onStateExit(Animator&, const StateSpec&) override { hookLog().push_back("exit:" + label); }
};

// Target of the animation events. The methods are described by name because the event data names
// them as strings; OnEnableAttack also keeps the argument it was called with.
class Receiver : public Component {
  public:
    int attacks = 0;
    int steps = 0;
    std::vector<int> enabled;
    void AttackMC() { ++attacks; }
    void Step() { ++steps; }
    void OnEnableAttack(int which) { enabled.push_back(which); }
    static void describe(data::Fields<Receiver>& f) {
        f.method("AttackMC", &Receiver::AttackMC)
            .method("Step", &Receiver::Step)
            .method("OnEnableAttack", &Receiver::OnEnableAttack);
    }
};

class AnimatorTest : public ::testing::Test {
  protected:
    // Types are registered before the scene is instantiated, since the scene and its controller
    // refer to them by name. A failed ASSERT here makes the test body be skipped, so the tests use
    // the animator without a null check.
    void SetUp() override {
        hookLog().clear();
        registerComponents(registry);
        registry.add<Receiver>("Receiver");
        registerBehaviour<Counting>(registry, "Counting");
        auto roots = loader->instantiateScene(runner.engine(), "scene.json");
        animator = roots.at(0)->getComponent<Animator>();
        receiver = roots.at(0)->getComponent<Receiver>();
        ASSERT_NE(animator, nullptr);
        ASSERT_NE(animator->controller(), nullptr);
    }
    void run(double seconds) { runner.runFor(seconds, kDelta); }
    long count(const std::string& entry) {
        return std::count(hookLog().begin(), hookLog().end(), entry);
    }

    // Declared before the loader, whose initializer uses it. It is still empty at that moment;
    // SetUp fills it.
    data::ComponentRegistry registry;
    std::shared_ptr<data::DataLoader> loader =
        data::DataLoader::create(registry, ANIMATION_FIXTURES);
    HeadlessRunner runner;
    Animator* animator = nullptr;
    Receiver* receiver = nullptr;
};

TEST_F(AnimatorTest, TheDefaultStateStartsAndRunsItsEnterHookOnce) {
    runner.step(kDelta);
    EXPECT_EQ(animator->currentState(), "Idle");
    run(2);
    // Two seconds cover Idle's 1 s length twice, so a single entry shows that looping does not run
    // the enter hook again.
    EXPECT_EQ(hookLog(), (std::vector<std::string>{"enter:idle"}));
}

TEST_F(AnimatorTest, ACrossFadeReachesTheStateAndRunsItsEnterHookOnce) {
    runner.step(kDelta);
    ASSERT_TRUE(animator->crossFade("PlayerAttack", 0.3f));  // 0.3 of Idle's 1 s
    EXPECT_TRUE(animator->inTransition());
    EXPECT_EQ(animator->nextState(), "PlayerAttack");
    // crossFade only sets up the transition; the hook waits for the next step.
    EXPECT_EQ(count("enter:attack"), 0);  // hooks run in the animator's update
    runner.step(kDelta);
    EXPECT_EQ(count("enter:attack"), 1);
    EXPECT_EQ(animator->currentState(), "Idle");  // still fading
    // The fade lasts 0.3 x 1 s = 0.3 s. With the step before it, 0.35 s have passed, enough to
    // finish it.
    run(0.3);
    EXPECT_FALSE(animator->inTransition());
    EXPECT_EQ(animator->currentState(), "PlayerAttack");
    runner.step(kDelta);
    // The order matters: the new state is entered when the fade starts, and the old one is left
    // only when it ends.
    EXPECT_EQ(hookLog(), (std::vector<std::string>{"enter:idle", "enter:attack", "exit:idle"}));
    EXPECT_EQ(count("enter:attack"), 1);
    // Played to its end, it returns to Idle through its exit-time transition.
    run(0.8);
    EXPECT_EQ(animator->currentState(), "Idle");
    EXPECT_EQ(count("exit:attack"), 1);
    // One entry from the start and one from the return.
    EXPECT_EQ(count("enter:idle"), 2);
}

TEST_F(AnimatorTest, EventsCallTheirMethodAtTheirTimeOncePerPlay) {
    runner.step(kDelta);
    animator->play("PlayerAttack");
    runner.step(kDelta);  // enters, plays 0.05 s
    EXPECT_EQ(receiver->attacks, 0);
    EXPECT_TRUE(receiver->enabled.empty());
    run(0.1);  // 0.15 s
    // The state went from 0.05 s to 0.15 s, so this event lies between the two; the 2 is the
    // argument it carries.
    EXPECT_EQ(receiver->enabled, (std::vector<int>{2}));
    EXPECT_EQ(receiver->attacks, 0);
    run(0.1);  // 0.25 s: not yet
    EXPECT_EQ(receiver->attacks, 0);
    run(0.1);  // 0.35 s
    // The attack event lies between 0.25 s and 0.35 s, hence the checks on both sides of it.
    EXPECT_EQ(receiver->attacks, 1);
    run(0.2);
    // At 0.55 s neither event has fired a second time.
    EXPECT_EQ(receiver->attacks, 1);
    EXPECT_EQ(receiver->enabled.size(), 1u);
}

TEST_F(AnimatorTest, BoolParametersDriveTransitionsAndLoopingEventsRepeat) {
    runner.step(kDelta);
    ASSERT_TRUE(animator->setBool("Move", true));
    EXPECT_TRUE(animator->getBool("Move"));
    run(0.2);
    EXPECT_EQ(animator->currentState(), "Walk");
    // Taken as a baseline because the position within the loop is not fixed here. A window of 1.0
    // s spans exactly two 0.5 s loops wherever it begins, so it adds two events.
    const int stepsSoFar = receiver->steps;
    EXPECT_GE(stepsSoFar, 1);  // the event at the start of the state
    run(1.0);                  // two more loops of 0.5 s
    EXPECT_EQ(receiver->steps, stepsSoFar + 2);
    // The walk moves the object up and down from where it stood.
    ASSERT_TRUE(animator->pose().position.has_value());
    // Only the range is checked, as the exact height depends on where in the loop the run stopped.
    EXPECT_GE(animator->gameObject().transform().localPosition.y, 0);
    EXPECT_LE(animator->gameObject().transform().localPosition.y, 1);
    animator->setBool("Move", false);
    run(0.3);
    EXPECT_EQ(animator->currentState(), "Idle");
    // An unknown parameter is refused through the return value, without an exception.
    EXPECT_FALSE(animator->setBool("Missing", true));
}

TEST_F(AnimatorTest, AnyStateTransitionsLeadFromEveryState) {
    runner.step(kDelta);
    animator->setBool("Move", true);
    run(0.2);
    ASSERT_EQ(animator->currentState(), "Walk");
    animator->setBool("Dead", true);
    run(0.1);
    EXPECT_EQ(animator->currentState(), "PlayerDead");
    run(1);
    // A "*" transition also matches while its own target plays. Dead stays true for the whole
    // second, so a restart would show up as further enter entries.
    EXPECT_EQ(count("enter:dead"), 1);  // not restarted while Dead stays true
}

TEST_F(AnimatorTest, PosesTintScaleAndSwapPictures) {
    runner.step(kDelta);
    animator->play("PlayerAttack");
    runner.step(kDelta);
    ASSERT_TRUE(animator->pose().picture.has_value());
    // At 0.05 s the first picture shows; the run below takes the state to 0.40 s, where the second
    // has replaced it.
    EXPECT_EQ(animator->pose().picture->name, "swing1.png");
    run(0.35);
    EXPECT_EQ(animator->pose().picture->name, "swing2.png");
    EXPECT_EQ(*animator->pose().tint, (data::Colour{1, 0, 0, 1}));
    // A key's scale is a factor on the object's own scale; the comparison tolerates float
    // rounding.
    EXPECT_FLOAT_EQ(animator->gameObject().transform().localScale.x, 2);
}

TEST_F(AnimatorTest, TimeScaleZeroFreezesStatesAndEvents) {
    runner.step(kDelta);
    animator->play("PlayerAttack");
    runner.step(kDelta);
    const double at = animator->stateTime();
    ASSERT_TRUE(runner.engine().setTimeScale(0));
    run(2);
    // Exact equality is intended: a frozen state must not advance at all. Unfrozen, 2 s would have
    // carried it well past the attack event.
    EXPECT_EQ(animator->stateTime(), at);
    EXPECT_EQ(animator->currentState(), "PlayerAttack");
    EXPECT_EQ(receiver->attacks, 0);
    ASSERT_TRUE(runner.engine().setTimeScale(1));
    // Resumes from 0.05 s and reaches 0.45 s, past the attack event, which therefore fires once.
    run(0.4);
    EXPECT_EQ(receiver->attacks, 1);
}

TEST_F(AnimatorTest, AControllerNamingAMissingStateFailsToLoad) {
    try {
        loader->record<AnimatorController>("bad_transition.json");
        // Reached only if loading did not throw, which would otherwise let the test pass
        // unnoticed.
        ADD_FAILURE() << "loaded";
    } catch (const data::DataError& e) {
        EXPECT_EQ(e.file(), "bad_transition.json");
        // The path gives the index of the offending transition, so an author can find it in the
        // data.
        EXPECT_EQ(e.field(), ".transitions[0]");
        EXPECT_NE(e.problem().find("no state 'Run'"), std::string::npos);
    }
    // At run time the same missing name gives false and not an exception.
    EXPECT_FALSE(animator->crossFade("Run", 0.1f));
}

}  // namespace
}  // namespace platform::engine::animation
