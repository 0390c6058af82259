/*
 * Converts calendar fields to a single tick count and back, in integer arithmetic alone. toTicks
 * checks the fields one by one, then sums days, seconds and ticks; fromTicks checks the range and
 * undoes the sum by division. The leap-year rule stands in isLeapYear, again in the sum of
 * daysBeforeYear and again in the cycle lengths of fromTicks, so these must stay in agreement for
 * the two directions to match.
 */
#include "platform/clock/civil_date_time.h"

#include <fmt/format.h>

namespace platform::clock {
namespace {

// Days from 0001-01-01 to the first day of `year` (proleptic Gregorian).
std::int64_t daysBeforeYear(int year) {
    const std::int64_t y = year - 1;
    // For 2025, y is 2024: 738760 + 506 - 20 + 5 = 739251 days.
    return y * 365 + y / 4 - y / 100 + y / 400;
}

int daysBeforeMonth(int year, int month) {
    static constexpr int cumulative[] = {0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334};
    // The month must already be in 1-12, since it indexes the table; toTicks checks it first.
    return cumulative[month - 1] + (month > 2 && isLeapYear(year) ? 1 : 0);
}

void require(bool ok, const char* field, int value) {
    if (!ok) {
        throw std::invalid_argument(fmt::format("invalid {} {} in a date-time", field, value));
    }
}

}  // namespace

bool isLeapYear(int year) {
    return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

int daysInMonth(int year, int month) {
    static constexpr int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (month < 1 || month > 12) {
        return 0;
    }
    return days[month - 1] + (month == 2 && isLeapYear(year) ? 1 : 0);
}

bool isValid(const CivilDateTime& t) {
    return t.year >= 1 && t.year <= 9999 && t.month >= 1 && t.month <= 12 && t.day >= 1 &&
           t.day <= daysInMonth(t.year, t.month) && t.hour >= 0 && t.hour <= 23 && t.minute >= 0 &&
           t.minute <= 59 && t.second >= 0 && t.second <= 59 && t.subsecondTicks >= 0 &&
           t.subsecondTicks < ticksPerSecond;
}

std::int64_t toTicks(const CivilDateTime& t) {
    require(t.year >= 1 && t.year <= 9999, "year", t.year);
    require(t.month >= 1 && t.month <= 12, "month", t.month);
    // Year and month are checked before this, so a bad month is reported as such and not as a bad
    // day: daysInMonth gives 0 for it.
    require(t.day >= 1 && t.day <= daysInMonth(t.year, t.month), "day", t.day);
    require(t.hour >= 0 && t.hour <= 23, "hour", t.hour);
    require(t.minute >= 0 && t.minute <= 59, "minute", t.minute);
    require(t.second >= 0 && t.second <= 59, "second", t.second);
    require(t.subsecondTicks >= 0 && t.subsecondTicks < ticksPerSecond, "sub-second tick count",
            t.subsecondTicks);
    const std::int64_t days = daysBeforeYear(t.year) + daysBeforeMonth(t.year, t.month) + t.day - 1;
    const std::int64_t seconds = (days * 24 + t.hour) * 3600 + t.minute * 60 + t.second;
    return seconds * ticksPerSecond + t.subsecondTicks;
}

CivilDateTime fromTicks(std::int64_t ticks) {
    if (ticks < 0 || ticks > maxTicks) {
        throw std::out_of_range(fmt::format("tick count {} lies outside years 1 to 9999", ticks));
    }
    CivilDateTime t;
    std::int64_t days = ticks / ticksPerDay;
    std::int64_t rest = ticks % ticksPerDay;
    t.subsecondTicks = static_cast<int>(rest % ticksPerSecond);
    rest /= ticksPerSecond;
    t.second = static_cast<int>(rest % 60);
    rest /= 60;
    t.minute = static_cast<int>(rest % 60);
    t.hour = static_cast<int>(rest / 60);

    // Whole 400-, 100-, 4- and 1-year cycles; the last year of a cycle may hold day 365.
    constexpr std::int64_t daysPer400 = 146097;
    constexpr std::int64_t daysPer100 = 36524;
    constexpr std::int64_t daysPer4 = 1461;
    std::int64_t year = 1 + 400 * (days / daysPer400);
    days %= daysPer400;
    std::int64_t centuries = days / daysPer100;
    // 400 years hold 4 * 36524 + 1 days, so the last day, 146096, divides to 4. Holding it at 3
    // keeps 2000-12-31 in its own century.
    if (centuries == 4) {
        centuries = 3;
    }
    year += 100 * centuries;
    days -= centuries * daysPer100;
    year += 4 * (days / daysPer4);
    days %= daysPer4;
    std::int64_t years = days / 365;
    // Likewise day 1460 of a 4-year cycle divides to 4; it is 31 December of the leap year, day
    // 365 counted from 0.
    if (years == 4) {
        years = 3;
    }
    year += years;
    days -= years * 365;

    t.year = static_cast<int>(year);
    t.month = 1;
    // days now counts from 0 within the year: day 59 of a leap year loses 31 for January, and the
    // 28 left give 29 February.
    while (days >= daysInMonth(t.year, t.month)) {
        days -= daysInMonth(t.year, t.month);
        ++t.month;
    }
    t.day = static_cast<int>(days) + 1;
    return t;
}

}  // namespace platform::clock
