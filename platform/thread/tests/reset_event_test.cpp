/*
 * Checks the signal, time-out, stop and dispose outcomes of the manual and the auto reset event,
 * alone and across threads. Waiters store their WaitResult where the test reads it after joining
 * them. Where a thread has to be running first, it announces itself through a second event or a
 * counter just before the wait under test, so the tested call may still come ahead of that wait;
 * the expected result is the same either way.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "platform/thread/auto_reset_event.h"
#include "platform/thread/manual_reset_event.h"

namespace platform {
namespace {

using namespace std::chrono_literals;

// Long enough that reaching it means the wake-up under test never came.
constexpr auto kForever = 60s;

TEST(ManualResetEvent, SignalBeforeWaitIsNotLost) {
    ManualResetEvent event;
    event.set();
    EXPECT_EQ(event.waitFor(kForever), WaitResult::signalled);
    // A manual-reset event stays set for later waits.
    EXPECT_EQ(event.waitFor(0ms), WaitResult::signalled);
    event.reset();
    EXPECT_EQ(event.waitFor(0ms), WaitResult::timedOut);
}

TEST(ManualResetEvent, InitiallySet) {
    ManualResetEvent event(true);
    EXPECT_TRUE(event.isSet());
    EXPECT_EQ(event.wait(), WaitResult::signalled);
}

TEST(ManualResetEvent, TimesOutWhenNeverSet) {
    ManualResetEvent event;
    EXPECT_EQ(event.waitFor(20ms), WaitResult::timedOut);
    // A negative time-out counts as already expired.
    EXPECT_EQ(event.waitFor(-5ms), WaitResult::timedOut);
}

TEST(ManualResetEvent, SetWakesEveryWaiter) {
    ManualResetEvent event;
    // Filled with a result the check rejects. The vector keeps its size, so the references the
    // threads hold to its elements stay valid.
    std::vector<WaitResult> results(3, WaitResult::timedOut);
    {
        std::vector<std::jthread> waiters;
        for (auto& result : results) {
            waiters.emplace_back([&event, &result] { result = event.waitFor(kForever); });
        }
        // May run before some thread has begun to wait; the event stays set, so latecomers pass as
        // well. The end of the scope joins the threads before the results are read.
        event.set();
    }
    for (auto result : results) {
        EXPECT_EQ(result, WaitResult::signalled);
    }
}

TEST(ManualResetEvent, HugeTimeOutDoesNotOverflow) {
    ManualResetEvent event(true);
    // Adding this time-out to the current time would overflow a 64-bit nanosecond count. The event
    // is already set, so the wait has to succeed at once.
    EXPECT_EQ(event.waitFor(std::chrono::nanoseconds::max()), WaitResult::signalled);
}

TEST(ManualResetEvent, StopRequestWakesWaiterAtOnce) {
    ManualResetEvent event;
    std::stop_source stop;
    ManualResetEvent waiting;
    std::atomic<WaitResult> result{WaitResult::signalled};
    std::jthread waiter([&] {
        waiting.set();
        result = event.waitFor(kForever, stop.get_token());
    });
    ASSERT_EQ(waiting.waitFor(kForever), WaitResult::signalled);
    stop.request_stop();
    waiter.join();
    EXPECT_EQ(result.load(), WaitResult::stopped);
    EXPECT_FALSE(event.isSet());
}

TEST(ManualResetEvent, StopRequestedBeforeWaitReturnsStopped) {
    ManualResetEvent event;
    std::stop_source stop;
    stop.request_stop();
    EXPECT_EQ(event.wait(stop.get_token()), WaitResult::stopped);
    // A pending signal wins over the stop request.
    event.set();
    EXPECT_EQ(event.wait(stop.get_token()), WaitResult::signalled);
}

TEST(ManualResetEvent, TokenWithoutStopSourceWaitsForSignal) {
    ManualResetEvent event;
    // A default-constructed token has no stop state, so a stop can never be requested through it.
    std::stop_token neverStops;
    EXPECT_EQ(event.waitFor(10ms, neverStops), WaitResult::timedOut);
    event.set();
    EXPECT_EQ(event.wait(neverStops), WaitResult::signalled);
}

TEST(ManualResetEvent, DisposeWakesWaiterAndLaterWaitsFailAtOnce) {
    ManualResetEvent event;
    ManualResetEvent waiting;
    std::atomic<WaitResult> result{WaitResult::signalled};
    std::jthread waiter([&] {
        waiting.set();
        result = event.wait();
    });
    ASSERT_EQ(waiting.waitFor(kForever), WaitResult::signalled);
    event.dispose();
    waiter.join();
    EXPECT_EQ(result.load(), WaitResult::disposed);

    EXPECT_TRUE(event.isDisposed());
    EXPECT_EQ(event.wait(), WaitResult::disposed);
    event.set();
    EXPECT_FALSE(event.isSet());
    EXPECT_EQ(event.waitFor(kForever), WaitResult::disposed);
}

TEST(AutoResetEvent, SignalBeforeWaitIsKeptForOneWait) {
    AutoResetEvent event;
    event.set();
    event.set();  // two sets without a wait between count as one
    EXPECT_TRUE(event.isSet());
    EXPECT_EQ(event.waitFor(kForever), WaitResult::signalled);
    EXPECT_FALSE(event.isSet());
    EXPECT_EQ(event.waitFor(0ms), WaitResult::timedOut);
}

TEST(AutoResetEvent, OneSetWakesOneOfTwoWaiters) {
    AutoResetEvent event;
    std::stop_source stop;
    std::atomic<int> started{0};
    std::atomic<int> finished{0};
    ManualResetEvent oneFinished;
    std::vector<WaitResult> results(2, WaitResult::timedOut);
    std::vector<std::jthread> waiters;
    for (auto& result : results) {
        // slot refers to the vector element itself, so each thread writes its own result.
        waiters.emplace_back([&, &slot = result] {
            ++started;
            slot = event.waitFor(kForever, stop.get_token());
            ++finished;
            oneFinished.set();
        });
    }
    // Both threads are started, though perhaps not yet waiting. That is enough, since the one
    // signal is kept until a wait takes it.
    while (started.load() < 2) {
        std::this_thread::yield();
    }
    event.set();
    ASSERT_EQ(oneFinished.waitFor(kForever), WaitResult::signalled);
    // Give a wrongly woken second waiter the chance to show itself.
    std::this_thread::sleep_for(100ms);
    EXPECT_EQ(finished.load(), 1);
    // Releases the waiter that got no signal; without this, clear() would block in the join until
    // that wait timed out.
    stop.request_stop();
    waiters.clear();

    // Which thread wins is open, so the results are counted instead of checked by position.
    int signalled = 0;
    int stopped = 0;
    for (auto result : results) {
        signalled += result == WaitResult::signalled ? 1 : 0;
        stopped += result == WaitResult::stopped ? 1 : 0;
    }
    EXPECT_EQ(signalled, 1);
    EXPECT_EQ(stopped, 1);
}

TEST(AutoResetEvent, EachSetPassesOneWaitAcrossThreads) {
    // Producer and consumer hand a token back and forth; a lost or doubled
    // wake-up makes the counts differ or the test hang until its time limit.
    AutoResetEvent ping;
    AutoResetEvent pong;
    constexpr int kRounds = 2000;
    int consumed = 0;
    std::jthread consumer([&] {
        for (int i = 0; i < kRounds; ++i) {
            ASSERT_EQ(ping.waitFor(kForever), WaitResult::signalled);
            ++consumed;
            pong.set();
        }
    });
    for (int i = 0; i < kRounds; ++i) {
        // The next ping comes after the pong of this round, so two sets never fall together and
        // merge into one.
        ping.set();
        ASSERT_EQ(pong.waitFor(kForever), WaitResult::signalled);
    }
    consumer.join();
    EXPECT_EQ(consumed, kRounds);
}

TEST(AutoResetEvent, DisposeFailsWaits) {
    // Disposal outranks the signal that is already pending here.
    AutoResetEvent event(true);
    event.dispose();
    EXPECT_EQ(event.waitFor(kForever), WaitResult::disposed);
}

}  // namespace
}  // namespace platform
