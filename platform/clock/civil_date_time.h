#pragma once
// A local calendar date and time of day, and its count in 100-ns ticks since
// 0001-01-01 00:00:00 (proleptic Gregorian calendar, no time zone: the ticks of a
// local time are counted on the local wall clock). Years 1 to 9999.

#include <cstdint>
#include <stdexcept>

namespace platform::clock {

inline constexpr std::int64_t ticksPerSecond = 10'000'000;
inline constexpr std::int64_t ticksPerMinute = 60 * ticksPerSecond;
inline constexpr std::int64_t ticksPerDay = 1440 * ticksPerMinute;
// Ticks of 1970-01-01 00:00:00.
inline constexpr std::int64_t unixEpochTicks = 621'355'968'000'000'000;
// Ticks of 9999-12-31 23:59:59.9999999, the last representable instant.
inline constexpr std::int64_t maxTicks = 3'155'378'975'999'999'999;

struct CivilDateTime {
    int year = 1;
    int month = 1;           // 1-12
    int day = 1;             // 1-31
    int hour = 0;            // 0-23
    int minute = 0;          // 0-59
    int second = 0;          // 0-59
    int subsecondTicks = 0;  // 0-9999999, in 100 ns

    friend bool operator==(const CivilDateTime&, const CivilDateTime&) = default;
};

bool isLeapYear(int year);
// 0 for a month outside 1-12.
int daysInMonth(int year, int month);
bool isValid(const CivilDateTime& dateTime);

// Throws std::invalid_argument naming the bad field when `dateTime` is not valid.
std::int64_t toTicks(const CivilDateTime& dateTime);
// Throws std::out_of_range when `ticks` is negative or past maxTicks.
CivilDateTime fromTicks(std::int64_t ticks);

// The local date-time in whole minutes as one rising number (minutes since
// 0001-01-01 00:00): it keeps rising across hours and days, and fits an int32
// until the year 4083.
inline std::int64_t minuteNumber(std::int64_t ticks) {
    return ticks / ticksPerMinute;
}

}  // namespace platform::clock
