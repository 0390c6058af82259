#pragma once
// Writing and reading local date-times as text, to the second.
//
// Patterns: yyyy (4-digit year), MM/M (month), dd/d (day), HH/H (hour 0-23),
// hh/h (hour 1-12), mm/m (minute), ss/s (second), tt (the a.m./p.m. designator);
// every other character stands for itself. The doubled letters write two digits;
// the single ones write no leading zero and read one or two digits.

#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

#include "platform/clock/civil_date_time.h"

namespace platform::clock {

// The device's default text form of a date and time.
inline constexpr std::string_view defaultDateTimePattern = "yyyy/MM/dd HH:mm:ss";
inline constexpr std::string_view isoDateTimePattern = "yyyy-MM-ddTHH:mm:ss";

struct DayPeriodDesignators {
    std::string am = "上午";
    std::string pm = "下午";
};

class DateTimeParseError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// Sub-second parts are not written. Throws std::invalid_argument for an invalid
// date-time.
std::string formatDateTime(const CivilDateTime& dateTime,
                           std::string_view pattern = defaultDateTimePattern,
                           const DayPeriodDesignators& designators = {});

// Reads the whole of `text` in `pattern`. Throws DateTimeParseError, naming the
// position and the reason, for text that does not fit the pattern or names no
// real date (2025/02/29, 24:00:00): nothing is wrapped into the next day. With
// hh and no tt, the hour is taken as written (12 stays 12).
CivilDateTime parseDateTime(std::string_view text, std::string_view pattern,
                            const DayPeriodDesignators& designators = {});

// Reads the default form, or the ISO form "yyyy-MM-ddTHH:mm:ss".
CivilDateTime parseDateTime(std::string_view text);
std::optional<CivilDateTime> tryParseDateTime(std::string_view text);

}  // namespace platform::clock
