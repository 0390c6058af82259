// The wait before the next login.

#include "dp/reconnect_backoff.h"

#include <gtest/gtest.h>

#include <vector>

namespace dp {
namespace {

using namespace std::chrono_literals;
using Clock = ReconnectBackoff::Clock;

// Feeds losses to a ReconnectBackoff at chosen times and reads the waits it returns. Each lost()
// call moves the sequence one step on, so this helper also serves to bring a back-off to a given
// step. The random source is a fixed number, which makes the jitter exact.
std::vector<long> waits(ReconnectBackoff& backoff, int count, Clock::time_point at) {
    std::vector<long> out;
    for (int i = 0; i < count; ++i) {
        out.push_back(static_cast<long>(backoff.lost(at).count()));
    }
    return out;
}

TEST(ReconnectBackoff, DoublesUpToTheCap) {
    ReconnectBackoff backoff({1000ms, 30000ms, 0.0, 10s}, [] { return 0.5; });
    // The sixth wait would be 32000 and is cut to 30000.
    EXPECT_EQ(waits(backoff, 7, Clock::time_point(1s)),
              (std::vector<long>{1000, 2000, 4000, 8000, 16000, 30000, 30000}));
}

TEST(ReconnectBackoff, JitterSpreadsEachWaitWithinItsShareAndNeverPastTheCap) {
    struct Case {
        double uniform;
        std::vector<long> expected;
    };
    for (const Case& c : {
             Case{0.0, {800, 1600, 3200, 3200}},
             Case{0.5, {1000, 2000, 4000, 4000}},
             Case{0.999999, {1200, 2400, 4000, 4000}},
         }) {
        ReconnectBackoff backoff({1000ms, 4000ms, 0.2, 10s}, [&] { return c.uniform; });
        EXPECT_EQ(waits(backoff, 4, Clock::time_point(1s)), c.expected) << c.uniform;
    }
}

TEST(ReconnectBackoff, StartsOverOnlyAfterASessionStayedOnline) {
    ReconnectBackoff backoff({1000ms, 30000ms, 0.0, 10s}, [] { return 0.5; });
    const Clock::time_point t(100s);
    waits(backoff, 3, t);  // 1, 2, 4 s
    // Online, lost again after 2 s: a flapping link keeps backing off.
    backoff.online(t);
    EXPECT_EQ(backoff.lost(t + 2s), 8000ms);
    // Online for 10 s: the next loss waits the first delay again.
    backoff.online(t + 20s);
    // Online from t + 20 s to t + 30 s is exactly the 10 s required, so the limit itself counts as
    // stayed.
    EXPECT_EQ(backoff.lost(t + 30s), 1000ms);
    EXPECT_EQ(backoff.lost(t + 31s), 2000ms);
}

}  // namespace
}  // namespace dp
