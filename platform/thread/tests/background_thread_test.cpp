/*
 * Runs BackgroundThread and the per-thread background mark on real threads. The bodies run beside
 * the test, so they report through atomics and ManualResetEvents, which the test reads after a
 * join or an event wait. A body that has to outlast a step blocks on an event nobody sets, which
 * leaves the stop token as its way out.
 */
#include "platform/thread/background_thread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <stdexcept>

#include "platform/log/log.h"
#include "platform/thread/manual_reset_event.h"

namespace platform {
namespace {

using namespace std::chrono_literals;

// An upper bound, not a delay: the waits end as soon as their event or stop arrives, and a broken
// hand-over fails a check after a minute.
constexpr auto kForever = 60s;

TEST(BackgroundThread, BodyRunsMarkedAsBackgroundAndCallerIsNot) {
    ASSERT_FALSE(isBackgroundThread());
    std::atomic<bool> markedInside{false};
    {
        BackgroundThread thread("mark-check",
                                [&](std::stop_token) { markedInside = isBackgroundThread(); });
        EXPECT_EQ(thread.name(), "mark-check");
        thread.join();
        EXPECT_FALSE(thread.joinable());
    }
    EXPECT_TRUE(markedInside.load());
    EXPECT_FALSE(isBackgroundThread());
}

TEST(BackgroundThread, DestructorStopsAndJoinsALoopingBody) {
    std::atomic<bool> ended{false};
    ManualResetEvent running;
    {
        BackgroundThread thread("looper", [&](std::stop_token stop) {
            running.set();
            ManualResetEvent never;
            while (never.waitFor(kForever, stop) != WaitResult::stopped) {
            }
            ended = true;
        });
        ASSERT_EQ(running.waitFor(kForever), WaitResult::signalled);
    }
    // Read right after the scope closed: true here means the destructor both asked for the stop
    // and waited for the body.
    EXPECT_TRUE(ended.load());
}

TEST(BackgroundThread, RequestStopReachesTheBody) {
    ManualResetEvent running;
    std::atomic<WaitResult> result{WaitResult::signalled};
    BackgroundThread thread("stopper", [&](std::stop_token stop) {
        running.set();
        ManualResetEvent never;
        result = never.waitFor(kForever, stop);
    });
    ASSERT_EQ(running.waitFor(kForever), WaitResult::signalled);
    EXPECT_TRUE(thread.requestStop());
    EXPECT_TRUE(thread.stopToken().stop_requested());
    thread.join();
    EXPECT_EQ(result.load(), WaitResult::stopped);
}

TEST(BackgroundThread, EscapingExceptionIsLoggedNotFatal) {
    // Installed before the thread starts and read after the inner scope has destroyed it, so the
    // log entry falls inside the capture.
    log::ScopedCapture capture;
    {
        BackgroundThread thread("thrower",
                                [](std::stop_token) { throw std::runtime_error("boom"); });
    }
    EXPECT_TRUE(capture->contains("thrower", log::Level::error));
    EXPECT_TRUE(capture->contains("boom", log::Level::error));
}

TEST(BackgroundThread, LastOwnerReleasedOnItsOwnThreadDoesNotDeadlock) {
    // The thread object lives in something the body itself releases last.
    struct Holder {
        BackgroundThread thread;
    };
    auto holder = std::make_shared<Holder>();
    ManualResetEvent started;
    ManualResetEvent released;
    std::weak_ptr<Holder> watch = holder;
    // The body's own copy of the pointer makes a cycle: Holder owns the thread, whose body owns
    // Holder. It lasts until keep.reset().
    holder->thread = BackgroundThread("self-release", [&, keep = holder](std::stop_token) mutable {
        started.wait();
        keep.reset();  // destroys Holder, and so the BackgroundThread, on this thread
        released.set();
    });
    // The test drops its reference before it lets the body go on; in the other order keep might
    // not be the last owner, and Holder would die on the test's thread.
    holder.reset();
    started.set();
    ASSERT_EQ(released.waitFor(kForever), WaitResult::signalled);
    EXPECT_TRUE(watch.expired());
}

TEST(BackgroundThread, MoveAssignmentStopsThePreviousThread) {
    std::atomic<bool> firstEnded{false};
    ManualResetEvent running;
    BackgroundThread thread("first", [&](std::stop_token stop) {
        running.set();
        ManualResetEvent never;
        never.wait(stop);
        firstEnded = true;
    });
    ASSERT_EQ(running.waitFor(kForever), WaitResult::signalled);
    // The assignment has to stop and join the first thread before it returns, as the next line
    // checks without a wait of its own.
    thread = BackgroundThread("second", [](std::stop_token) {});
    EXPECT_TRUE(firstEnded.load());
    EXPECT_EQ(thread.name(), "second");
}

TEST(BackgroundMark, MarkAndScopedMarkOnAForeignThread) {
    EXPECT_FALSE(isBackgroundThread());
    {
        ScopedBackgroundMark mark;
        EXPECT_TRUE(isBackgroundThread());
        {
            ScopedBackgroundMark unmark(false);
            EXPECT_FALSE(isBackgroundThread());
        }
        EXPECT_TRUE(isBackgroundThread());
    }
    EXPECT_FALSE(isBackgroundThread());

    // Both start at the opposite of what is expected, so each check needs the thread's write.
    std::atomic<bool> before{true};
    std::atomic<bool> after{false};
    std::jthread foreign([&] {
        before = isBackgroundThread();
        markCurrentThreadAsBackground();
        after = isBackgroundThread();
    });
    foreign.join();
    EXPECT_FALSE(before.load());
    EXPECT_TRUE(after.load());
    // The mark is per thread.
    EXPECT_FALSE(isBackgroundThread());
}

}  // namespace
}  // namespace platform
