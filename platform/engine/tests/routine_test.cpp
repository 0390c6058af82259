/*
 * Checks when a routine runs, when it waits and what ends it. startRoutine runs a routine at once
 * up to its first wait; from then on the turns of the fixture's engine resume it when its game
 * time, unscaled time, turn or posted answer has come. The routines note their progress in a
 * shared trace, often stamped with turn and game time, and the tests compare it with the expected
 * one, so a resume that is early, late or extra shows up. The later tests end routines by
 * destroying the owner, by stopping them or by an exception.
 */
#include <gtest/gtest.h>

#include <stdexcept>

#include "platform/engine/detail/routine_scheduler.h"
#include "platform/engine/headless_runner.h"
#include "platform/engine/tests/probe.h"
#include "platform/log/log.h"

namespace platform::engine {
namespace {

using testing::Trace;

// Sets a flag when destroyed: proves a routine's frame was freed, not leaked.
struct FrameGuard {
    bool* destroyed;
    ~FrameGuard() { *destroyed = true; }
};

class Owner : public Component {};

// Member order matters: the engine reference needs the runner, and owner needs the engine. trace
// comes first, so it is destroyed last, after the engine and the routines that write to it.
struct RoutineFixture : ::testing::Test {
    Trace trace;
    HeadlessRunner runner;
    Engine& engine = runner.engine();
    Owner& owner = engine.createObject("owner").addComponent<Owner>();

    // to_string gives six decimals and the first four characters are kept, so 0.4 reads 0.40.
    // Rounding to six places first also hides the drift of repeated additions of 0.1. From 10 s
    // on, a decimal would be lost.
    std::string at() const {
        return "turn " + std::to_string(engine.time().frameCount()) +
               " t=" + std::to_string(engine.time().time()).substr(0, 4);
    }
};

TEST_F(RoutineFixture, RunsAtOnceToItsFirstWaitThenResumesWhenGameTimeHasPassed) {
    auto routine = [](RoutineFixture& f) -> Routine {
        f.trace.push_back("begin " + f.at());
        co_await waitSeconds(0.3);
        f.trace.push_back("after 0.3 " + f.at());
        co_await waitSeconds(0.2);
        f.trace.push_back("after 0.2 " + f.at());
    };
    runner.step(0.1);
    RoutineHandle handle = owner.startRoutine(routine(*this));
    EXPECT_EQ(trace, (Trace{"begin turn 1 t=0.10"}));
    EXPECT_TRUE(handle.running());
    // The first wait starts at 0.1 and ends at 0.4, in turn 4. The second is measured from there
    // and ends at 0.6, in turn 6.
    runner.runFor(1.0, 0.1);
    EXPECT_EQ(trace,
              (Trace{"begin turn 1 t=0.10", "after 0.3 turn 4 t=0.40", "after 0.2 turn 6 t=0.60"}));
    EXPECT_FALSE(handle.running());
}

TEST_F(RoutineFixture, GameTimeWaitsFreezeAtTimeScaleZeroButUnscaledWaitsDoNot) {
    auto scaled = [](RoutineFixture& f) -> Routine {
        co_await waitSeconds(0.5);
        f.trace.push_back("scaled " + f.at());
    };
    auto unscaled = [](RoutineFixture& f) -> Routine {
        co_await waitUnscaledSeconds(0.5);
        f.trace.push_back("unscaled " + f.at());
    };
    owner.startRoutine(scaled(*this));
    owner.startRoutine(unscaled(*this));
    runner.runFor(0.2, 0.1);
    engine.setTimeScale(0);
    runner.runFor(1.0, 0.1);  // turns 3..12, game time stays at 0.2
    engine.setTimeScale(1);
    runner.runFor(0.3, 0.1);  // turns 13..15
    // The unscaled wait is over after five turns of 0.1 s, frozen or not. The scaled one has 0.2 s
    // by turn 2, gains nothing in turns 3 to 12 and gets its last 0.3 s in turns 13 to 15.
    EXPECT_EQ(trace, (Trace{"unscaled turn 5 t=0.20", "scaled turn 15 t=0.50"}));
}

TEST_F(RoutineFixture, NextTurnResumesOncePerTurnAndNeverInTheTurnThatBeganTheWait) {
    auto routine = [](RoutineFixture& f) -> Routine {
        for (int i = 0; i < 3; ++i) {
            f.trace.push_back(f.at().substr(0, 6));
            co_await nextTurn();
        }
        co_await waitSeconds(0);  // a zero wait still lasts a turn
        f.trace.push_back("zero wait " + f.at().substr(0, 6));
    };
    owner.startRoutine(routine(*this));  // between turns: the first resume is turn 1
    runner.runFor(0.1, 0.02);
    EXPECT_EQ(trace, (Trace{"turn 0", "turn 1", "turn 2", "zero wait turn 4"}));
}

TEST_F(RoutineFixture, ARoutineOfADestroyedComponentNeverResumesAndIsFreed) {
    bool resumed = false;
    bool frameFreed = false;
    auto routine = [](bool& resumedFlag, bool& freedFlag) -> Routine {
        // A local of the coroutine, so it goes when the suspended frame is freed, although the
        // body does not reach its end.
        FrameGuard guard{&freedFlag};
        co_await waitSeconds(0.5);
        resumedFlag = true;
    };
    RoutineHandle handle = owner.startRoutine(routine(resumed, frameFreed));
    runner.runFor(0.2, 0.1);
    owner.gameObject().destroy();
    EXPECT_TRUE(handle.running());  // until the end of the turn
    runner.step(0.1);
    EXPECT_FALSE(handle.running());
    EXPECT_TRUE(frameFreed);
    runner.runFor(1.0, 0.1);
    EXPECT_FALSE(resumed);
    EXPECT_EQ(engine.routines().activeCount(), 0U);
}

TEST_F(RoutineFixture, ARoutineMayDestroyItsOwnObjectAndStopItself) {
    auto destroyer = [](Owner& self, RoutineFixture& f) -> Routine {
        co_await nextTurn();
        self.gameObject().destroy();  // deferred: the routine finishes this resumption
        f.trace.push_back("destroyed own object");
        co_await nextTurn();
        f.trace.push_back("never");
    };
    Owner& other = engine.createObject("other").addComponent<Owner>();
    // Declared before the routine starts because the routine takes it by reference. It is not yet
    // set on the first run and is filled when startRoutine returns; the nextTurn before its use
    // gives time for that.
    RoutineHandle selfStopped;
    auto stopper = [](Owner& self, RoutineHandle& handle, RoutineFixture& f) -> Routine {
        co_await nextTurn();
        // Does not cut the current resumption short: the next line still runs, and the co_await
        // after it is where the routine ends.
        self.stopRoutine(handle);
        f.trace.push_back("stopped itself");
        co_await nextTurn();
        f.trace.push_back("never");
    };
    owner.startRoutine(destroyer(owner, *this));
    selfStopped = other.startRoutine(stopper(other, selfStopped, *this));
    runner.runFor(0.1, 0.02);
    EXPECT_EQ(trace, (Trace{"destroyed own object", "stopped itself"}));
    EXPECT_FALSE(selfStopped.running());
}

TEST_F(RoutineFixture, StopRoutineStopsOnlyThatRoutine) {
    // name is taken by value so that the frame owns its copy; the temporary made for the call is
    // gone by the first resume.
    auto ticker = [](RoutineFixture& f, std::string name) -> Routine {
        for (;;) {
            co_await nextTurn();
            f.trace.push_back(name);
        }
    };
    RoutineHandle a = owner.startRoutine(ticker(*this, "a"));
    owner.startRoutine(ticker(*this, "b"));
    runner.step();
    owner.stopRoutine(a);
    runner.step();
    EXPECT_EQ(trace, (Trace{"a", "b", "b"}));
    owner.stopAllRoutines();
    runner.step();
    EXPECT_EQ(trace.size(), 3U);
}

TEST_F(RoutineFixture, AFailingRoutineIsLoggedAndOthersGoOn) {
    log::ScopedCapture capture;
    auto failing = []() -> Routine {
        co_await nextTurn();
        throw std::runtime_error("routine failure");
    };
    auto counting = [](RoutineFixture& f) -> Routine {
        for (int i = 0; i < 3; ++i) {
            co_await nextTurn();
            f.trace.push_back("tick");
        }
    };
    RoutineHandle bad = owner.startRoutine(failing());
    owner.startRoutine(counting(*this));
    runner.runFor(0.1, 0.02);
    EXPECT_FALSE(bad.running());
    EXPECT_EQ(trace.size(), 3U);
    EXPECT_TRUE(capture->contains("routine failure", log::Level::error));
}

TEST_F(RoutineFixture, AResumeGivenDuringTheAwaitStillWaitsForTheNextTurn) {
    auto routine = [](RoutineFixture& f) -> Routine {
        const int value = co_await whenPosted<int>([](Resumer<int> resumer) { resumer.resume(5); });
        f.trace.push_back("got " + std::to_string(value) + " at " + f.at().substr(0, 6));
    };
    runner.step();
    owner.startRoutine(routine(*this));
    EXPECT_TRUE(trace.empty());  // not resumed inside its own co_await
    runner.step();
    EXPECT_EQ(trace, (Trace{"got 5 at turn 2"}));
}

TEST_F(RoutineFixture, ADestroyedComponentRefusesNewRoutines) {
    bool ran = false;
    auto routine = [](bool& flag) -> Routine {
        flag = true;
        co_return;
    };
    owner.gameObject().destroy();
    // A routine normally runs at once when started, so ran staying false shows that the body was
    // not entered at all.
    EXPECT_FALSE(owner.startRoutine(routine(ran)).running());
    EXPECT_FALSE(ran);
}

}  // namespace
}  // namespace platform::engine
