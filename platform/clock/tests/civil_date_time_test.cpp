/*
 * Checks the tick conversions against fixed reference values, then against themselves over the
 * whole calendar, so an error shared by both directions would still show in the reference table.
 * The remaining tests cover the leap-year rule, the rejection of bad fields and out-of-range
 * ticks, and the minute count.
 */
#include "platform/clock/civil_date_time.h"

#include <gtest/gtest.h>

namespace platform::clock {
namespace {

struct KnownTicks {
    CivilDateTime at;
    std::int64_t ticks;
};

// Reference values computed independently from the proleptic Gregorian calendar.
const KnownTicks kKnown[] = {
    {{1, 1, 1, 0, 0, 0, 0}, 0},
    {{4, 2, 29, 0, 0, 0, 0}, 997056000000000},
    {{1600, 12, 31, 0, 0, 0, 0}, 504910368000000000},
    {{1900, 3, 1, 0, 0, 0, 0}, 599317056000000000},
    {{1970, 1, 1, 0, 0, 0, 0}, unixEpochTicks},
    {{1970, 1, 1, 0, 0, 0, 0}, 621355968000000000},
    {{2000, 1, 1, 0, 0, 0, 0}, 630822816000000000},
    {{2024, 2, 29, 12, 34, 56, 0}, 638448068960000000},
    {{2100, 12, 31, 23, 59, 59, 0}, 662695775990000000},
    {{9999, 12, 31, 23, 59, 59, 9999999}, maxTicks},
};

// 1970 is listed twice, once through unixEpochTicks and once as a plain number, which ties the
// constant to the reference value.
TEST(CivilDateTime, KnownTickValuesBothWays) {
    for (const auto& known : kKnown) {
        EXPECT_EQ(toTicks(known.at), known.ticks) << known.at.year << "-" << known.at.month;
        EXPECT_EQ(fromTicks(known.ticks), known.at) << known.ticks;
    }
}

TEST(CivilDateTime, EveryDayRoundTripsAndFollowsThePrevious) {
    // Walks every day of years 1 to 9999: each is valid, one day after the one
    // before, and converts back to itself.
    CivilDateTime previous = fromTicks(0);
    // Day 0 is the starting value of previous, so the walk begins at day 1.
    for (std::int64_t day = 1; day * ticksPerDay <= maxTicks; ++day) {
        // The added 5 seconds and 7 ticks make the time of day non-zero, so a remainder lost in
        // either direction would show.
        const std::int64_t ticks = day * ticksPerDay + 5 * ticksPerSecond + 7;
        const CivilDateTime t = fromTicks(ticks);
        ASSERT_TRUE(isValid(t)) << ticks;
        ASSERT_EQ(toTicks(t), ticks);
        const bool nextDay =
            t.day == previous.day + 1 && t.month == previous.month && t.year == previous.year;
        // A new month must start on day 1, right after the last day of the month before, and a new
        // year only after December.
        const bool nextMonth =
            t.day == 1 && previous.day == daysInMonth(previous.year, previous.month) &&
            ((t.month == previous.month + 1 && t.year == previous.year) ||
             (t.month == 1 && previous.month == 12 && t.year == previous.year + 1));
        // A fatal check, since a broken conversion could otherwise fail on millions of days.
        ASSERT_TRUE(nextDay || nextMonth) << t.year << "-" << t.month << "-" << t.day;
        previous = t;
    }
    // Shows that the walk really reached the last day.
    EXPECT_EQ(previous.year, 9999);
    EXPECT_EQ(previous.month, 12);
    EXPECT_EQ(previous.day, 31);
}

TEST(CivilDateTime, LeapYears) {
    struct Case {
        int year;
        bool leap;
    };
    // 1900 and 2100 are divisible by 100 but not by 400, so they are common years; 2000 and 2400
    // are leap years.
    for (auto c : {Case{2024, true}, Case{2023, false}, Case{2000, true}, Case{1900, false},
                   Case{2100, false}, Case{2400, true}, Case{4, true}, Case{1, false}}) {
        EXPECT_EQ(isLeapYear(c.year), c.leap) << c.year;
        EXPECT_EQ(daysInMonth(c.year, 2), c.leap ? 29 : 28) << c.year;
    }
    EXPECT_EQ(daysInMonth(2023, 4), 30);
    EXPECT_EQ(daysInMonth(2023, 12), 31);
    EXPECT_EQ(daysInMonth(2023, 13), 0);
}

TEST(CivilDateTime, InvalidFieldsAreRejectedNotWrapped) {
    // The values sit just outside their ranges: 10000000 ticks, for example, are one whole second,
    // and 29 February 1900 fails by the century rule.
    const CivilDateTime invalid[] = {
        {2023, 2, 29, 0, 0, 0, 0}, {1900, 2, 29, 0, 0, 0, 0}, {2024, 4, 31, 0, 0, 0, 0},
        {2024, 13, 1, 0, 0, 0, 0}, {2024, 0, 1, 0, 0, 0, 0},  {2024, 1, 0, 0, 0, 0, 0},
        {2024, 1, 1, 24, 0, 0, 0}, {2024, 1, 1, 0, 60, 0, 0}, {2024, 1, 1, 0, 0, 60, 0},
        {0, 1, 1, 0, 0, 0, 0},     {10000, 1, 1, 0, 0, 0, 0}, {2024, 1, 1, 0, 0, 0, 10000000},
        {2024, 1, 1, -1, 0, 0, 0},
    };
    for (const auto& t : invalid) {
        EXPECT_FALSE(isValid(t)) << t.year << "-" << t.month << "-" << t.day << " " << t.hour;
        EXPECT_THROW((void)toTicks(t), std::invalid_argument);
    }
    try {
        (void)toTicks({2023, 2, 29, 0, 0, 0, 0});
        // Reached only when nothing was thrown.
        FAIL();
    } catch (const std::invalid_argument& e) {
        // Pins the message, so that it keeps naming the field and its value.
        EXPECT_STREQ(e.what(), "invalid day 29 in a date-time");
    }
}

TEST(CivilDateTime, TicksOutsideTheRangeAreRejected) {
    // These are the neighbours of 0 and maxTicks, which the reference table shows to be accepted.
    EXPECT_THROW((void)fromTicks(-1), std::out_of_range);
    EXPECT_THROW((void)fromTicks(maxTicks + 1), std::out_of_range);
}

TEST(CivilDateTime, MinuteNumberKeepsRisingAcrossHourDayAndYear) {
    const std::int64_t beforeHour = toTicks({2025, 12, 31, 23, 59, 30, 0});
    const std::int64_t afterHour = toTicks({2026, 1, 1, 0, 0, 10, 0});
    // Only 40 seconds lie between the two times, but a minute boundary does too, and the division
    // drops the seconds.
    EXPECT_EQ(minuteNumber(afterHour), minuteNumber(beforeHour) + 1);
    // The last tick of 00:05 still belongs to minute 5, as nothing is rounded up.
    EXPECT_EQ(minuteNumber(toTicks({2026, 1, 1, 0, 5, 59, 9999999})), minuteNumber(afterHour) + 5);
    // Fits the int32 the game keeps it in for centuries to come.
    EXPECT_LT(minuteNumber(toTicks({4000, 1, 1, 0, 0, 0, 0})), std::int64_t{2147483647});
}

}  // namespace
}  // namespace platform::clock
