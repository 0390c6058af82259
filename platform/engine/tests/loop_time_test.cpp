/*
 * Drives a headless engine through turns of chosen length and checks how they become game time and
 * fixed steps. A StepCounter on one object counts both kinds of call and keeps the last deltaTime
 * read in each, so the tests can compare what a component sees with what the engine's clock
 * reports. The expected counts rest on the default fixed step of 0.02 s, so 0.5 s of game time is
 * 25 steps.
 */
#include <gtest/gtest.h>

#include <chrono>

#include "platform/engine/headless_runner.h"

namespace platform::engine {
namespace {

// Counts fixed steps and remembers what deltaTime read in each kind of call.
class StepCounter : public Component {
  public:
    int fixedSteps = 0;
    int frames = 0;
    // Both deltas start at -1, which no turn here can produce, so a hook that did not run is not
    // mistaken for a delta of 0.
    double fixedDelta = -1;
    double frameDelta = -1;

  protected:
    void onFixedUpdate() override {
        ++fixedSteps;
        fixedDelta = time().deltaTime();
    }
    void onUpdate() override {
        ++frames;
        frameDelta = time().deltaTime();
    }
};

struct StepCase {
    double dt;
    double seconds;
    double timeScale;
    int expectedFixedSteps;
};

class FixedSteps : public ::testing::TestWithParam<StepCase> {};

TEST_P(FixedSteps, CountMatchesTheGameTimeFed) {
    const StepCase c = GetParam();
    HeadlessRunner runner;
    auto& counter = runner.engine().createObject("counter").addComponent<StepCounter>();
    // Set before the first turn, so the whole run is scaled: 50 turns of 0.02 s at scale 0.5 feed
    // 0.5 s and give 25 steps.
    runner.engine().setTimeScale(c.timeScale);
    runner.runFor(c.seconds, c.dt);
    EXPECT_EQ(counter.fixedSteps, c.expectedFixedSteps);
    EXPECT_EQ(runner.engine().time().fixedStepCount(),
              static_cast<std::uint64_t>(c.expectedFixedSteps));
}

INSTANTIATE_TEST_SUITE_P(Cases, FixedSteps,
                         ::testing::Values(StepCase{0.02, 1.0, 1, 50},      //
                                           StepCase{1.0 / 60, 1.0, 1, 50},  //
                                           StepCase{0.1, 1.0, 1, 50},       //
                                           StepCase{0.01, 1.0, 1, 50},      //
                                           StepCase{0.03, 0.3, 1, 15},      //
                                           StepCase{0.019, 0.019, 1, 0},    //
                                           StepCase{0.02, 1.0, 0.5, 25},    //
                                           StepCase{0.02, 1.0, 2, 100},     //
                                           StepCase{0.02, 1.0, 0, 0}));

TEST(Loop, TimeScaleZeroFreezesGameTimeAndFixedStepsUntilRestored) {
    HeadlessRunner runner;
    Engine& engine = runner.engine();
    auto& counter = engine.createObject("counter").addComponent<StepCounter>();
    runner.runFor(0.5, 0.02);
    ASSERT_EQ(counter.fixedSteps, 25);
    const double frozenAt = engine.time().time();

    ASSERT_TRUE(engine.setTimeScale(0));
    EXPECT_EQ(engine.time().timeScale(), 0);  // read back at once
    runner.runFor(1.0, 0.02);
    EXPECT_EQ(counter.fixedSteps, 25);
    EXPECT_DOUBLE_EQ(engine.time().time(), frozenAt);
    EXPECT_EQ(counter.frameDelta, 0);
    EXPECT_GT(counter.frames, 50);  // per-frame calls go on
    EXPECT_NEAR(engine.time().unscaledTime(), 1.5, 1e-9);

    engine.setTimeScale(1);
    runner.runFor(0.5, 0.02);
    // 25 more steps for the 0.5 s after the restore; the frozen second leaves no debt to catch up.
    EXPECT_EQ(counter.fixedSteps, 50);
    EXPECT_NEAR(engine.time().time(), 1.0, 1e-9);
}

TEST(Loop, DeltaTimeReadsTheFixedStepInsideAFixedStepAndTheFrameOtherwise) {
    HeadlessRunner runner;
    auto& counter = runner.engine().createObject("counter").addComponent<StepCounter>();
    // 0.05 s holds two steps of 0.02 s, so fixedTime ends at 0.04 and 0.01 s is left over.
    runner.step(0.05);
    EXPECT_DOUBLE_EQ(counter.fixedDelta, 0.02);
    EXPECT_DOUBLE_EQ(counter.frameDelta, 0.05);
    EXPECT_DOUBLE_EQ(runner.engine().time().fixedDeltaTime(), 0.02);
    EXPECT_DOUBLE_EQ(runner.engine().time().fixedTime(), 0.04);
}

TEST(Loop, ASlowTurnIsCappedInsteadOfSpiralling) {
    EngineSettings settings;
    settings.maxDeltaTime = 0.25;
    settings.maxFixedStepsPerTurn = 10;
    HeadlessRunner runner(settings);
    auto& counter = runner.engine().createObject("counter").addComponent<StepCounter>();
    runner.step(0.02);
    ASSERT_EQ(counter.fixedSteps, 1);
    runner.step(5.0);  // counted as 0.25 s: 12 steps due, 10 run, the backlog dropped
    EXPECT_EQ(counter.fixedSteps, 11);
    EXPECT_NEAR(runner.engine().time().time(), 0.27, 1e-9);
    EXPECT_NEAR(runner.engine().time().unscaledTime(), 5.02, 1e-9);
    // One step shows that the backlog is gone: had the two unrun steps been kept, this turn would
    // have run three.
    runner.step(0.02);
    EXPECT_EQ(counter.fixedSteps, 12);
}

TEST(Loop, BadTimeScalesAndSettingsAreRefused) {
    EngineSettings bad;
    bad.fixedDeltaTime = 0;
    HeadlessRunner runner(bad);
    Engine& engine = runner.engine();
    EXPECT_DOUBLE_EQ(engine.settings().fixedDeltaTime, 0.02);
    EXPECT_FALSE(engine.setTimeScale(-1));
    // NaN needs its own case because ordering comparisons with it are false, so a plain below-zero
    // test would let it pass.
    EXPECT_FALSE(engine.setTimeScale(std::numeric_limits<double>::quiet_NaN()));
    EXPECT_EQ(engine.time().timeScale(), 1);
}

TEST(Loop, RunUntilStopsWhenThePredicateHolds) {
    HeadlessRunner runner;
    auto& counter = runner.engine().createObject("counter").addComponent<StepCounter>();
    EXPECT_TRUE(runner.runUntil([&] { return counter.fixedSteps >= 7; }, 100, 0.02));
    EXPECT_EQ(counter.fixedSteps, 7);
    // Counts on from 7: five turns of one step each reach 12 before the turn limit ends the run.
    EXPECT_FALSE(runner.runUntil([] { return false; }, 5, 0.02));
    EXPECT_EQ(counter.fixedSteps, 12);
    EXPECT_TRUE(runner.runUntilWithin([&] { return counter.fixedSteps >= 15; },
                                      std::chrono::seconds(10), 0.02));
    EXPECT_EQ(counter.fixedSteps, 15);
    // A predicate that never holds ends at the time limit, having kept turning.
    EXPECT_FALSE(runner.runUntilWithin([] { return false; }, std::chrono::milliseconds(20), 0.02));
    EXPECT_GT(counter.fixedSteps, 15);
}

}  // namespace
}  // namespace platform::engine
