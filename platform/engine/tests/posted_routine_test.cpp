/*
 * Checks routines that wait for an answer from outside the engine. A routine hands a Resumer to a
 * callback through whenPosted and suspends; calling resume from a worker only posts the answer to
 * the engine's run queue, and a later turn on the game thread continues the routine. The tests
 * start the routine first, since that is what creates the worker or stores the Resumer, and turn
 * the engine afterwards. Results are written by the routine on the game thread, which is also the
 * test's thread, so they are read without a lock.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <thread>

#include "platform/engine/headless_runner.h"

using namespace std::chrono_literals;

namespace platform::engine {
namespace {

class Owner : public Component {};

struct Results {
    std::optional<int> value;
    bool onGameThread = false;
    std::uint64_t resumedTurn = 0;
    int resumes = 0;
};

// Hands the resumer to a worker thread that answers with `answer`, optionally twice.
Routine askWorker(Engine& engine, Results& results, std::thread& worker, int answer, bool twice) {
    const int value = co_await whenPosted<int>([&worker, answer, twice](Resumer<int> resumer) {
        // The thread takes its own copy of the resumer, since the callback's parameter is gone
        // once the callback returns.
        worker = std::thread([resumer, answer, twice] {
            resumer.resume(answer);
            if (twice) {
                resumer.resume(answer + 1);  // ignored: only the first resume counts
            }
        });
    });
    results.value = value;
    ++results.resumes;
    results.onGameThread = isGameThread();
    results.resumedTurn = engine.time().frameCount();
}

TEST(PostedRoutine, BackgroundWorkResumesTheRoutineOnTheGameThreadWithItsValue) {
    HeadlessRunner runner;
    Engine& engine = runner.engine();
    Owner& owner = engine.createObject("owner").addComponent<Owner>();
    Results results;
    std::thread worker;
    // Makes the frame count 1, so the resume in the next turn must read 2.
    runner.step();
    owner.startRoutine(askWorker(engine, results, worker, 42, true));
    // Joining works here because startRoutine already ran the routine up to its wait, which
    // assigned the thread.
    worker.join();  // the resume is posted, not run: nothing happens until a turn
    EXPECT_FALSE(results.value);
    runner.runFor(0.1);
    ASSERT_TRUE(results.value);
    EXPECT_EQ(*results.value, 42);
    EXPECT_EQ(results.resumes, 1);
    EXPECT_TRUE(results.onGameThread);
    EXPECT_EQ(results.resumedTurn, 2U);
}

TEST(PostedRoutine, AResumeForADestroyedComponentIsDropped) {
    HeadlessRunner runner;
    Engine& engine = runner.engine();
    Owner& owner = engine.createObject("owner").addComponent<Owner>();
    std::optional<Resumer<>> kept;
    bool resumed = false;
    // The lambda captures nothing: captures would live in the closure object, not in the coroutine
    // frame, so what the routine needs is passed as parameters. They are references, so both
    // variables must outlive it.
    auto routine = [](std::optional<Resumer<>>& out, bool& flag) -> Routine {
        co_await whenPosted([&out](Resumer<> resumer) { out = resumer; });
        flag = true;
    };
    owner.startRoutine(routine(kept, resumed));
    ASSERT_TRUE(kept);
    owner.gameObject().destroy();
    runner.step();  // component and routine gone
    std::thread worker([resumer = *kept] { resumer.resume(); });
    worker.join();
    runner.runFor(0.1);
    EXPECT_FALSE(resumed);
}

TEST(PostedRoutine, AResumeAfterTheEngineHasStoppedIsHarmless) {
    std::optional<Resumer<int>> kept;
    // Held outside the block so that the queue can still be asked about its state once the engine
    // is gone.
    std::shared_ptr<RunQueue> queue;
    {
        HeadlessRunner runner;
        queue = runner.engine().runQueue();
        Owner& owner = runner.engine().createObject("owner").addComponent<Owner>();
        auto routine = [](std::optional<Resumer<int>>& out) -> Routine {
            co_await whenPosted<int>([&out](Resumer<int> resumer) { out = resumer; });
        };
        owner.startRoutine(routine(kept));
        runner.step();
    }
    ASSERT_TRUE(kept);
    std::thread worker([resumer = *kept] { resumer.resume(1); });
    worker.join();
    EXPECT_TRUE(queue->closed());
    EXPECT_EQ(queue->size(), 0U);  // the resume was refused, not queued
}

TEST(PostedRoutine, ManyRoutinesAnsweredFromManyThreadsEachGetTheirOwnValue) {
    HeadlessRunner runner;
    Engine& engine = runner.engine();
    constexpr int kCount = 16;
    // Sized up front because the routines hold references to the elements; growing either vector
    // later would leave those dangling.
    std::vector<Results> results(kCount);
    std::vector<std::thread> workers(kCount);
    for (int i = 0; i < kCount; ++i) {
        Owner& owner = engine.createObject("owner").addComponent<Owner>();
        owner.startRoutine(askWorker(engine, results[static_cast<std::size_t>(i)],
                                     workers[static_cast<std::size_t>(i)], i * 10, false));
    }
    const bool done = runner.runUntilWithin(
        [&] {
            for (const auto& r : results) {
                if (!r.value) {
                    return false;
                }
            }
            return true;
        },
        10s, 0.001);
    // Joined before the assertion, which returns from the test on failure: destroying a thread
    // that is still joinable ends the process.
    for (auto& worker : workers) {
        worker.join();
    }
    ASSERT_TRUE(done);
    for (int i = 0; i < kCount; ++i) {
        EXPECT_EQ(*results[static_cast<std::size_t>(i)].value, i * 10);
        EXPECT_TRUE(results[static_cast<std::size_t>(i)].onGameThread);
    }
}

// The shape of an event dispatcher that is not a component: an engine-owned routine that
// waits for a background signal, drains, and waits again until told to end.
Routine dispatcher(std::vector<int>& delivered, std::vector<std::thread>& workers, bool& freed) {
    // Lives in the coroutine frame, so its destructor runs when the frame is destroyed, even while
    // the routine is suspended in the endless loop below.
    struct Guard {
        bool* flag;
        ~Guard() { *flag = true; }
    } guard{&freed};
    for (int pass = 0;; ++pass) {
        // pass is copied, so each worker answers for its own round: 0, 100, 200 and so on.
        const int value = co_await whenPosted<int>([&workers, pass](Resumer<int> resumer) {
            workers.emplace_back([resumer, pass] { resumer.resume(pass * 100); });
        });
        delivered.push_back(value);
    }
}

TEST(PostedRoutine, AnEngineOwnedRoutineRunsUntilStoppedOrTornDown) {
    std::vector<int> delivered;
    std::vector<std::thread> workers;
    bool freed = false;
    {
        HeadlessRunner runner;
        RoutineHandle handle = runner.engine().startRoutine(dispatcher(delivered, workers, freed));
        ASSERT_TRUE(handle.running());
        ASSERT_TRUE(runner.runUntilWithin([&] { return delivered.size() >= 3; }, 10s, 0.001));
        EXPECT_TRUE(handle.running());
        // No turn runs during this loop, so the routine cannot add to workers while the vector is
        // being walked.
        for (auto& worker : workers) {
            worker.join();
        }
        workers.clear();
        EXPECT_FALSE(freed);
    }
    EXPECT_TRUE(freed);  // the engine's teardown freed the suspended frame
    EXPECT_EQ((std::vector<int>{delivered.begin(), delivered.begin() + 3}),
              (std::vector<int>{0, 100, 200}));
    for (auto& worker : workers) {
        worker.join();
    }
}

}  // namespace
}  // namespace platform::engine
