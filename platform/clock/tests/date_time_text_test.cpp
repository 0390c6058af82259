/*
 * Pins down the text forms of a civil date-time: what formatDateTime() writes, what
 * parseDateTime() reads back and what it refuses. Failures come in two kinds with different
 * messages: text that does not fit the pattern, and text that fits but names no real date. The
 * later cases pass their own patterns and designators in place of the default form.
 */
#include "platform/clock/date_time_text.h"

#include <gtest/gtest.h>

namespace platform::clock {
namespace {

TEST(DateTimeText, DefaultFormRoundTripsToTheSecond) {
    const CivilDateTime at{2026, 3, 7, 9, 5, 2, 1234567};
    const std::string text = formatDateTime(at);
    EXPECT_EQ(text, "2026/03/07 09:05:02");
    CivilDateTime expected = at;
    // The default form has no field for fractions of a second, so the 1234567 ticks are lost in
    // the text and read back as 0.
    expected.subsecondTicks = 0;
    EXPECT_EQ(parseDateTime(text), expected);
}

TEST(DateTimeText, AcceptsTheIsoForm) {
    EXPECT_EQ(parseDateTime("2024-02-29T23:59:59"), (CivilDateTime{2024, 2, 29, 23, 59, 59, 0}));
    EXPECT_EQ(formatDateTime({2024, 2, 29, 23, 59, 59, 0}, isoDateTimePattern),
              "2024-02-29T23:59:59");
}

TEST(DateTimeText, RejectsTextNamingNoRealDate) {
    const char* bad[] = {
        "2025/02/29 00:00:00",  // no leap day in 2025
        "1900/02/29 00:00:00",  // nor in 1900
        "2025/04/31 10:00:00", "2025/13/01 10:00:00", "2025/00/10 10:00:00", "2025/01/01 24:00:00",
        "2025/01/01 23:60:00", "2025/01/01 23:59:60", "2025-02-30T00:00:00", "0000/01/01 00:00:00",
    };
    for (const char* text : bad) {
        EXPECT_THROW((void)parseDateTime(text), DateTimeParseError) << text;
        // The try variant reports the same failures as an empty optional instead of an exception.
        EXPECT_EQ(tryParseDateTime(text), std::nullopt) << text;
    }
    try {
        (void)parseDateTime("2025/02/29 00:00:00");
        FAIL();
    } catch (const DateTimeParseError& e) {
        // These texts fit the pattern and fail only on their values, and the message has to say
        // so.
        EXPECT_NE(std::string(e.what()).find("names no real date-time"), std::string::npos);
    }
}

TEST(DateTimeText, RejectsTextNotFittingThePattern) {
    const char* bad[] = {
        "",
        "2025/1/01 10:00:00",    // month needs two digits
        "2025/01/01 10:00",      // seconds missing
        "2025/01/01 10:00:00 ",  // trailing text
        "2025/01/01T10:00:00",   // mixed forms
        "25/01/01 10:00:00",     // short year
        "2025/01/01 1a:00:00",
        "２０２５/01/01 10:00:00",  // full-width digits are no digits here
    };
    for (const char* text : bad) {
        EXPECT_THROW((void)parseDateTime(text), DateTimeParseError) << '"' << text << '"';
    }
    try {
        (void)parseDateTime("2025/01/01 10:00");
        FAIL();
    } catch (const DateTimeParseError& e) {
        // Positions count from 0. "2025/01/01 10:00" has 16 characters, so the mismatch lies just
        // past its end, where the pattern still wants the seconds.
        EXPECT_NE(std::string(e.what()).find("at 16"), std::string::npos) << e.what();
    }
}

TEST(DateTimeText, TwelveHourClockWithDesignators) {
    struct Case {
        int hour24;
        const char* text;
    };
    // Hours 0 and 12 are both written as 12, so only the designator tells midnight from noon. The
    // other afternoon hours lose 12: 13 becomes 01 and 23 becomes 11.
    const Case cases[] = {
        {0, "2026 - 01 - 02 12: 07 上午"},  {1, "2026 - 01 - 02 01: 07 上午"},
        {11, "2026 - 01 - 02 11: 07 上午"}, {12, "2026 - 01 - 02 12: 07 下午"},
        {13, "2026 - 01 - 02 01: 07 下午"}, {23, "2026 - 01 - 02 11: 07 下午"},
    };
    const std::string_view pattern = "yyyy - MM - dd hh: mm tt";
    for (const auto& c : cases) {
        const CivilDateTime at{2026, 1, 2, c.hour24, 7, 0, 0};
        EXPECT_EQ(formatDateTime(at, pattern), c.text);
        EXPECT_EQ(parseDateTime(c.text, pattern), at) << c.text;
    }
    // The hour on the 12-hour clock read back without a designator.
    EXPECT_EQ(parseDateTime("2026 - 01 - 02 12: 07", "yyyy - MM - dd hh: mm").hour, 12);
    // With no designator the hour is taken as written: 5 stays 5, and 12 stays 12 rather than
    // becoming 0.
    EXPECT_EQ(parseDateTime("2026 - 01 - 02 05: 07", "yyyy - MM - dd hh: mm").hour, 5);
    // hh accepts no hour above 12, even when the pattern has no designator.
    EXPECT_THROW((void)parseDateTime("2026 - 01 - 02 13: 07", "yyyy - MM - dd hh: mm"),
                 DateTimeParseError);
    // The designator must be one of the two in use; another word for a time of day is refused.
    EXPECT_THROW((void)parseDateTime("2026 - 01 - 02 01: 07 晚上", pattern), DateTimeParseError);

    const DayPeriodDesignators english{"AM", "PM"};
    // The designators passed in replace the default pair. Hour 15 becomes 3, and the single h
    // writes it without a zero.
    EXPECT_EQ(formatDateTime({2026, 1, 2, 15, 0, 0, 0}, "h:mm tt", english), "3:00 PM");
}

TEST(DateTimeText, SingleLetterFieldsHaveNoLeadingZero) {
    const CivilDateTime at{2026, 3, 7, 9, 5, 2, 0};
    EXPECT_EQ(formatDateTime(at, "yyyy/M/d H:m:s"), "2026/3/7 9:5:2");
    EXPECT_EQ(parseDateTime("2026/3/7 9:5:2", "yyyy/M/d H:m:s"), at);
    // When reading, a one-letter field also takes two digits, with or without a leading zero: 03
    // is month 3 and 17 is day 17.
    EXPECT_EQ(parseDateTime("2026/03/17 19:05:02", "yyyy/M/d H:m:s"),
              (CivilDateTime{2026, 3, 17, 19, 5, 2, 0}));
}

TEST(DateTimeText, FormattingAnInvalidDateThrows) {
    // 2023 is not a leap year, so the formatter refuses the value instead of writing a date that
    // could not be read back.
    EXPECT_THROW((void)formatDateTime({2023, 2, 29, 0, 0, 0, 0}), std::invalid_argument);
}

}  // namespace
}  // namespace platform::clock
