// The back-off arithmetic on a clock the test moves: free strikes, doubling, the cap,
// forgetting after a quiet time, taking a strike back, and the bound on keys.

#include "backend/server/backoff_table.h"

#include <gtest/gtest.h>

#include <vector>

namespace cloudd::server {
namespace {

using namespace std::chrono_literals;
using Clock = BackoffTable::Clock;

// One event on the key "k", with the wait expected straight afterwards.
struct Step {
    std::chrono::milliseconds at;  // since the start
    enum { strike, forgive } what;
    std::chrono::milliseconds wait;  // waitFor() right after the step
};

// With this policy the third strike brings the first wait of 1000 ms, and later ones bring 2000,
// 4000 and 8000 ms, where the cap holds. The quiet case strikes again at 61000 ms, which is 60 s
// after the 1000 ms wait ended, so it holds whether quiet time counts from the strike or from the
// end of its wait. In the last case the fourth strike moves the end of the wait from 1000 to 2500
// ms; forgiving it at 500 ms restores the earlier end, leaving 500 ms.
TEST(BackoffTable, WaitsGrowAfterTheFreeStrikesAndStopAtTheCap) {
    const BackoffPolicy policy{3, 1000ms, 8000ms, 60s};
    const struct {
        const char* name;
        std::vector<Step> steps;
    } cases[] = {
        {"free strikes cost nothing, the last of them the first wait",
         {{0ms, Step::strike, 0ms}, {0ms, Step::strike, 0ms}, {0ms, Step::strike, 1000ms}}},
        {"each further strike doubles the wait, counted from it",
         {{0ms, Step::strike, 0ms},
          {0ms, Step::strike, 0ms},
          {0ms, Step::strike, 1000ms},
          {1000ms, Step::strike, 2000ms},
          {3000ms, Step::strike, 4000ms},
          {7000ms, Step::strike, 8000ms},
          {15000ms, Step::strike, 8000ms}}},
        {"a strike while waiting never shortens the wait",
         {{0ms, Step::strike, 0ms},
          {0ms, Step::strike, 0ms},
          {0ms, Step::strike, 1000ms},
          {0ms, Step::strike, 2000ms},
          {100ms, Step::strike, 4000ms}}},
        {"a quiet time forgets every strike",
         {{0ms, Step::strike, 0ms},
          {0ms, Step::strike, 0ms},
          {0ms, Step::strike, 1000ms},
          {61000ms, Step::strike, 0ms},
          {61000ms, Step::strike, 0ms},
          {61000ms, Step::strike, 1000ms}}},
        {"a strike taken back takes its wait along",
         {{0ms, Step::strike, 0ms},
          {0ms, Step::strike, 0ms},
          {0ms, Step::strike, 1000ms},
          {0ms, Step::forgive, 0ms},
          {0ms, Step::strike, 1000ms}}},
        {"only the last strike is taken back",
         {{0ms, Step::strike, 0ms},
          {0ms, Step::strike, 0ms},
          {0ms, Step::strike, 1000ms},
          {500ms, Step::strike, 2000ms},
          {500ms, Step::forgive, 500ms}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        BackoffTable table(policy);
        // The real clock is read once per case; all later times are offsets from it, so nothing
        // sleeps and slow runs change no result.
        const Clock::time_point start = Clock::now();
        for (std::size_t i = 0; i < c.steps.size(); ++i) {
            const Step& step = c.steps[i];
            const Clock::time_point now = start + step.at;
            if (step.what == Step::strike) {
                EXPECT_EQ(table.strike("k", now).delay, step.wait) << "step " << i;
            } else {
                table.forgiveOne("k");
            }
            // For a strike this also shows that the table stored the delay it has just returned.
            EXPECT_EQ(table.waitFor("k", now), step.wait) << "step " << i;
            // A key that was never struck must not inherit a wait from "k".
            EXPECT_EQ(table.waitFor("other", now), 0ms);
        }
    }
}

// A free count of 0 acts like 1 here: the first strike already waits. First delay and cap are
// equal, so the wait cannot grow.
TEST(BackoffTable, NoFreeStrikesMeansAWaitAfterTheFirst) {
    BackoffTable table({0, 500ms, 500ms, 60s});
    EXPECT_EQ(table.strike("k", Clock::now()).delay, 500ms);
}

TEST(BackoffTable, AFirstDelayOfZeroTurnsItOff) {
    BackoffTable table({1, 0ms, 0ms, 60s});
    const auto now = Clock::now();
    for (int i = 0; i < 10; ++i)
        EXPECT_EQ(table.strike("k", now).delay, 0ms);
    EXPECT_EQ(table.waitFor("k", now), 0ms);
    // Ten strikes leave no entry behind, so a table that is turned off takes up no room for its
    // keys.
    EXPECT_EQ(table.size(), 0u);
}

// The second constructor argument bounds the table to two keys. One free strike means that each
// new key waits from its first strike, so "a" and "b" fill the table with waiting entries.
TEST(BackoffTable, HoldsAtMostItsKeysAndDropsQuietOnesFirst) {
    BackoffTable table({1, 1000ms, 1000ms, 10s}, 2);
    const auto start = Clock::now();
    EXPECT_EQ(table.strike("a", start).delay, 1000ms);
    EXPECT_EQ(table.strike("b", start).delay, 1000ms);
    // Full of keys that are waiting: a new one goes untracked rather than evict them.
    EXPECT_EQ(table.strike("c", start).delay, 0ms);
    EXPECT_EQ(table.waitFor("a", start), 1000ms);
    EXPECT_EQ(table.size(), 2u);
    // Once they are no longer waiting they make room.
    const auto later = start + 2s;
    // Two seconds is past both 1000 ms waits but well short of the 10 s quiet time, so a key can
    // be dropped as soon as its wait is over, before its strikes would be forgotten.
    EXPECT_EQ(table.strike("c", later).delay, 1000ms);
    EXPECT_EQ(table.waitFor("c", later), 1000ms);
    // An upper bound, since the test leaves open whether one or both of the old keys were dropped.
    EXPECT_LE(table.size(), 2u);
}

}  // namespace
}  // namespace cloudd::server
