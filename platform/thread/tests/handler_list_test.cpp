/*
 * Pins down how HandlerList calls and drops its handlers. Attaching yields a Subscription that
 * detaches when it is destroyed, so the tests hold on to it for as long as the handler should
 * stay. The handlers append to a vector or raise a counter, and that record shows who ran in which
 * invocation, also when handlers attach or detach during the call or from other threads.
 */
#include "platform/thread/handler_list.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

namespace platform {
namespace {

TEST(HandlerList, InvokesInAttachOrderWithTheArguments) {
    HandlerList<void(int, const std::string&)> list;
    std::vector<std::string> calls;
    auto a = list.attach(
        [&](int n, const std::string& s) { calls.push_back("a" + s + std::to_string(n)); });
    auto b = list.attach(
        [&](int n, const std::string& s) { calls.push_back("b" + s + std::to_string(n)); });
    auto c = list.attach(
        [&](int n, const std::string& s) { calls.push_back("c" + s + std::to_string(n)); });
    list.invoke(7, "x");
    EXPECT_EQ(calls, (std::vector<std::string>{"ax7", "bx7", "cx7"}));
    EXPECT_EQ(list.size(), 3u);
}

// Three invocations give a b, then a c, then nothing: b leaves with its scope, and a and c are
// detached by hand before the last one.
TEST(HandlerList, SubscriptionDetachesOnDestructionAndExplicitly) {
    HandlerList<void()> list;
    std::vector<char> calls;
    auto a = list.attach([&] { calls.push_back('a'); });
    {
        auto b = list.attach([&] { calls.push_back('b'); });
        list.invoke();
    }
    auto c = list.attach([&] { calls.push_back('c'); });
    list.invoke();
    EXPECT_TRUE(a.detach());
    EXPECT_FALSE(a.detach());
    EXPECT_TRUE(list.detach(c));
    list.invoke();
    EXPECT_EQ(calls, (std::vector<char>{'a', 'b', 'a', 'c'}));
    EXPECT_TRUE(list.empty());
}

// release() hands the id to the caller and leaves the subscription inactive, so its destructor at
// the scope's end no longer detaches; the id is then the means to remove the handler.
TEST(HandlerList, ReleasedHandlerStaysUntilDetachedById) {
    HandlerList<void()> list;
    int calls = 0;
    HandlerId id = 0;
    {
        auto subscription = list.attach([&] { ++calls; });
        id = subscription.release();
        EXPECT_FALSE(subscription.active());
    }
    list.invoke();
    EXPECT_EQ(calls, 1);
    EXPECT_TRUE(list.detach(id));
    EXPECT_FALSE(list.detach(id));
    list.invoke();
    EXPECT_EQ(calls, 1);
}

// The first invocation records 1 and 2 although 1 detached 2 on the way; the second records 1
// alone. An invocation therefore works on the handlers that were attached when it began.
TEST(HandlerList, HandlerDetachedDuringInvocationStillRunsThatTimeOnly) {
    HandlerList<void()> list;
    std::vector<char> calls;
    Subscription second;
    auto first = list.attach([&] {
        calls.push_back('1');
        second.detach();
    });
    second = list.attach([&] { calls.push_back('2'); });
    list.invoke();
    list.invoke();
    EXPECT_EQ(calls, (std::vector<char>{'1', '2', '1'}));
}

TEST(HandlerList, HandlerMayDetachItselfWhileRunning) {
    HandlerList<void()> list;
    int calls = 0;
    Subscription self;
    self = list.attach([&] {
        ++calls;
        self.detach();  // destroys the list's copy; the running call holds its own
    });
    list.invoke();
    list.invoke();
    EXPECT_EQ(calls, 1);
}

TEST(HandlerList, HandlerAttachedDuringInvocationRunsFromTheNextOne) {
    HandlerList<void()> list;
    std::vector<char> calls;
    // Keeps the new subscriptions alive; a discarded one would detach its handler at once. The
    // second invocation attaches another n, which must not run yet, so one n is recorded.
    std::vector<Subscription> added;
    auto adder = list.attach([&] {
        calls.push_back('a');
        added.push_back(list.attach([&] { calls.push_back('n'); }));
    });
    list.invoke();
    EXPECT_EQ(calls, (std::vector<char>{'a'}));
    list.invoke();
    EXPECT_EQ(calls, (std::vector<char>{'a', 'a', 'n'}));
}

TEST(HandlerList, BoolListReportsTheLastHandlersResult) {
    HandlerList<bool(int)> list;
    EXPECT_EQ(list.invoke(1), std::nullopt);
    auto yes = list.attach([](int) { return true; });
    EXPECT_EQ(list.invoke(1), std::optional<bool>(true));
    // Attached last, so it decides: 1 > 5 gives false despite the true before it, and 9 > 5 gives
    // true.
    auto byArgument = list.attach([](int n) { return n > 5; });
    EXPECT_EQ(list.invoke(1), std::optional<bool>(false));
    EXPECT_EQ(list.invoke(9), std::optional<bool>(true));
    // The first handler's result no longer counts, however it answers.
    auto first = list.attach([](int) { return true; });
    byArgument.detach();
    yes.detach();
    EXPECT_EQ(list.invoke(1), std::optional<bool>(true));
}

TEST(HandlerList, EmptyFunctionIsNotAttached) {
    HandlerList<void()> list;
    auto subscription = list.attach(nullptr);
    EXPECT_FALSE(subscription.active());
    EXPECT_TRUE(list.empty());
}

TEST(HandlerList, SubscriptionMayOutliveItsList) {
    Subscription subscription;
    {
        HandlerList<void()> list;
        subscription = list.attach([] {});
    }
    EXPECT_FALSE(subscription.detach());
}

TEST(HandlerList, ExceptionPropagatesAndSkipsLaterHandlers) {
    HandlerList<void()> list;
    int later = 0;
    auto thrower = list.attach([] { throw std::runtime_error("handler failed"); });
    auto after = list.attach([&] { ++later; });
    EXPECT_THROW(list.invoke(), std::runtime_error);
    EXPECT_EQ(later, 0);
}

TEST(HandlerList, ConcurrentAttachDetachAndInvoke) {
    HandlerList<void()> list;
    std::atomic<int> calls{0};
    auto steady = list.attach([&] { ++calls; });
    std::atomic<bool> done{false};
    std::vector<std::jthread> churners;
    for (int t = 0; t < 3; ++t) {
        churners.emplace_back([&] {
            for (int i = 0; i < 500; ++i) {
                auto s = list.attach([&] { ++calls; });
                // Even rounds detach by hand, odd ones leave it to the destructor at the end of
                // the round, so both ways race with invoke().
                if (i % 2 == 0) {
                    s.detach();
                }
            }
        });
    }
    std::jthread invoker([&] {
        while (!done) {
            list.invoke();
        }
    });
    // Clearing joins the churners, and the invoker is stopped and joined after them. From then on
    // no other thread calls handlers, so the counter can be compared exactly.
    churners.clear();
    done = true;
    invoker.join();
    // Every churned handler is gone; the steady one remains.
    EXPECT_EQ(list.size(), 1u);
    const int before = calls.load();
    list.invoke();
    EXPECT_EQ(calls.load(), before + 1);
}

}  // namespace
}  // namespace platform
