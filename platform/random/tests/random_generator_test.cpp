/*
 * Tests the generator with fixed seeds, so a given build sees the same draws on each run and the
 * statistical checks do not flicker. The object tests cover repeatability, range ends and spread.
 * The default-generator tests reseed the shared instance or draw from it on several threads, and
 * compare it with a private generator or with the range limits.
 */
#include "platform/random/random_generator.h"

#include <gtest/gtest.h>

#include <climits>
#include <set>
#include <thread>
#include <vector>

namespace platform::random {
namespace {

// Equality is exact for the floats too, which is right here because equal engine states must give
// identical results.
struct Draws {
    std::vector<int> exclusive;
    std::vector<int> inclusive;
    std::vector<float> floats;
    friend bool operator==(const Draws&, const Draws&) = default;
};

// Interleaves the three kinds of draw on one engine, so a difference in how far any of them
// advances it also shows in the draws that follow.
Draws drawFrom(RandomGenerator& generator) {
    Draws draws;
    for (int i = 0; i < 200; ++i) {
        draws.exclusive.push_back(generator.intInRange(-10, 10));
        draws.inclusive.push_back(generator.intInclusive(0, 1000));
        draws.floats.push_back(generator.floatInclusive(0.0f, 5.0f));
    }
    return draws;
}

TEST(RandomGenerator, SameSeedSameSequence) {
    RandomGenerator a(20260101);
    RandomGenerator b(20260101);
    // A neighbouring seed is the harder case: it must still lead to a different sequence.
    RandomGenerator other(20260102);
    const Draws first = drawFrom(a);
    EXPECT_EQ(first, drawFrom(b));
    EXPECT_NE(first, drawFrom(other));
    // By now a has made 600 draws; reseeding must discard that state completely and start again
    // from the beginning.
    a.seed(20260101);
    EXPECT_EQ(first, drawFrom(a));
}

TEST(RandomGenerator, IntRangesHitEveryValueAndNoOther) {
    RandomGenerator generator(1);
    std::set<int> exclusive;
    std::set<int> inclusive;
    // With four values, the chance of one staying unseen in 3000 draws is about (3/4)^3000, so a
    // missing value means a wrong bound.
    for (int i = 0; i < 3000; ++i) {
        exclusive.insert(generator.intInRange(0, 3));
        inclusive.insert(generator.intInclusive(0, 3));
    }
    EXPECT_EQ(exclusive, (std::set<int>{0, 1, 2}));
    EXPECT_EQ(inclusive, (std::set<int>{0, 1, 2, 3}));
}

TEST(RandomGenerator, EmptyOrReversedRangesGiveTheMinimum) {
    RandomGenerator generator(2);
    EXPECT_EQ(generator.intInRange(5, 5), 5);
    EXPECT_EQ(generator.intInRange(5, 1), 5);
    EXPECT_EQ(generator.intInclusive(7, 7), 7);
    EXPECT_EQ(generator.intInclusive(7, 3), 7);
    // The float form follows the same rule as the integers: equal or reversed bounds give the
    // first argument.
    EXPECT_EQ(generator.floatInclusive(2.5f, 2.5f), 2.5f);
    EXPECT_EQ(generator.floatInclusive(2.5f, 1.0f), 2.5f);
}

TEST(RandomGenerator, FullIntRangeDoesNotOverflow) {
    RandomGenerator generator(3);
    bool sawNegative = false;
    bool sawPositive = false;
    for (int i = 0; i < 200; ++i) {
        // This range holds 2^32 values, so a width computed in int would overflow.
        const int value = generator.intInclusive(INT_MIN, INT_MAX);
        sawNegative |= value < 0;
        sawPositive |= value > 0;
        // Here the largest possible result is INT_MAX - 1.
        const int below = generator.intInRange(INT_MIN, INT_MAX);
        EXPECT_LT(below, INT_MAX);
    }
    EXPECT_TRUE(sawNegative);
    EXPECT_TRUE(sawPositive);
}

TEST(RandomGenerator, FloatsStayInsideAndSpreadAcrossTheRange) {
    RandomGenerator generator(4);
    int low = 0;
    int high = 0;
    // The range is 4 wide, so values below 0 and values above 2 each cover a quarter of it and
    // about 1000 draws are expected in each. The standard deviation is about 27, which leaves the
    // limits of 700 and 1300 far outside normal scatter.
    for (int i = 0; i < 4000; ++i) {
        const float value = generator.floatInclusive(-1.0f, 3.0f);
        ASSERT_GE(value, -1.0f);
        ASSERT_LE(value, 3.0f);
        low += value < 0.0f ? 1 : 0;
        high += value > 2.0f ? 1 : 0;
    }
    // A quarter of the range each; far from 0 and from everything.
    EXPECT_GT(low, 700);
    EXPECT_LT(low, 1300);
    EXPECT_GT(high, 700);
    EXPECT_LT(high, 1300);
}

TEST(DefaultGenerator, SeedMakesItRepeatable) {
    seedDefaultGenerator(99);
    std::vector<int> first;
    for (int i = 0; i < 50; ++i) {
        first.push_back(randomInt(0, 1000));
    }
    seedDefaultGenerator(99);
    // A private generator with the same seed shows that the shared one adds nothing to the
    // sequence: randomInt() is intInRange() under a lock.
    RandomGenerator reference(99);
    for (int i = 0; i < 50; ++i) {
        const int expected = reference.intInRange(0, 1000);
        EXPECT_EQ(first[static_cast<std::size_t>(i)], expected);
        EXPECT_EQ(randomInt(0, 1000), expected);
    }
}

TEST(DefaultGenerator, SafeFromSeveralThreads) {
    std::vector<std::jthread> threads;
    // One counter for each thread, sized before the threads start, so the captured references stay
    // valid and no two threads write the same int.
    std::vector<int> outOfRange(4, 0);
    for (auto& count : outOfRange) {
        threads.emplace_back([&count] {
            for (int i = 0; i < 2000; ++i) {
                const int a = randomInt(0, 10);
                const int b = randomIntInclusive(0, 10);
                const float f = randomFloat(0.0f, 1.0f);
                count += (a < 0 || a >= 10 || b < 0 || b > 10 || f < 0.0f || f > 1.0f) ? 1 : 0;
            }
        });
    }
    // Destroying the jthreads joins them, so the counters are final before they are read.
    threads.clear();
    for (int count : outOfRange) {
        EXPECT_EQ(count, 0);
    }
}

}  // namespace
}  // namespace platform::random
