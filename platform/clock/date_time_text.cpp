/*
 * Writes and reads date-times by walking a pattern. forEachToken cuts the pattern into tokens and
 * hands them one at a time to a visitor: formatDateTime's visitor appends text, parseDateTime's
 * consumes it through a Reader. Sharing the walk makes both directions understand a pattern alike.
 * Parsing settles the 12-hour clock and checks the date only after the last token, when all the
 * fields are known.
 */
#include "platform/clock/date_time_text.h"

#include <fmt/format.h>

namespace platform::clock {
namespace {

enum class Field { year, month, day, hour24, hour12, minute, second, designator, literal };

// character is filled in for every token but matters only for literals.
struct Token {
    Field field;
    int width;       // 4 for yyyy, 2 for doubled letters, 1 for single ones
    char character;  // the literal character
};

// Splits a pattern into its fields and literal characters.
template <class Visit>
void forEachToken(std::string_view pattern, Visit visit) {
    std::size_t i = 0;
    while (i < pattern.size()) {
        const char c = pattern[i];
        std::size_t run = 1;
        while (i + run < pattern.size() && pattern[i + run] == c) {
            ++run;
        }
        auto emit = [&](Field field, std::size_t maxRun) {
            // A run longer than maxRun is cut and the rest is read as a new token: MMM gives a
            // two-digit month followed by a one-digit one.
            const std::size_t width = run >= maxRun ? maxRun : run;
            visit(Token{field, static_cast<int>(width), c});
            i += width;
        };
        switch (c) {
            case 'y':
                // Shorter runs of y are plain text, one character at a time; of five, the first
                // four are the year and the fifth a literal.
                if (run >= 4) {
                    emit(Field::year, 4);
                } else {
                    visit(Token{Field::literal, 1, c});
                    ++i;
                }
                break;
            case 'M':
                emit(Field::month, 2);
                break;
            case 'd':
                emit(Field::day, 2);
                break;
            case 'H':
                emit(Field::hour24, 2);
                break;
            case 'h':
                emit(Field::hour12, 2);
                break;
            case 'm':
                emit(Field::minute, 2);
                break;
            case 's':
                emit(Field::second, 2);
                break;
            case 't':
                if (run >= 2) {
                    emit(Field::designator, 2);
                } else {
                    visit(Token{Field::literal, 1, c});
                    ++i;
                }
                break;
            default:
                // The capital T of the ISO pattern lands here, since only the small t stands for a
                // designator.
                visit(Token{Field::literal, 1, c});
                ++i;
        }
    }
}

void appendNumber(std::string& out, int value, int width) {
    // The value 7 becomes "7" at width 1 and "07" at width 2.
    out += width == 1 ? fmt::format("{}", value) : fmt::format("{:0{}}", value, width);
}

// A cursor over the text. position_ moves only past characters that matched and never beyond the
// end, and fail reports where it stopped.
class Reader {
  public:
    Reader(std::string_view text, std::string_view pattern) : text_(text), pattern_(pattern) {}

    [[noreturn]] void fail(std::string_view reason) const {
        throw DateTimeParseError(fmt::format("date-time text \"{}\" does not fit \"{}\" at {}: {}",
                                             text_, pattern_, position_, reason));
    }

    int number(int width) {
        // Width 1 takes one digit, and a second if there is one; other widths need exactly that
        // many. Reading is greedy, so pattern "Md" splits "111" into month 11 and day 1. No sign
        // or space is skipped.
        const int minDigits = width == 1 ? 1 : width;
        const int maxDigits = width == 1 ? 2 : width;
        int value = 0;
        int digits = 0;
        while (digits < maxDigits && position_ < text_.size() && text_[position_] >= '0' &&
               text_[position_] <= '9') {
            value = value * 10 + (text_[position_] - '0');
            ++position_;
            ++digits;
        }
        if (digits < minDigits) {
            fail(fmt::format("expected {} digit{}", minDigits, minDigits == 1 ? "" : "s"));
        }
        return value;
    }

    void literal(char c) {
        if (position_ >= text_.size() || text_[position_] != c) {
            fail(fmt::format("expected '{}'", c));
        }
        ++position_;
    }

    bool word(std::string_view expected) {
        // An empty designator never matches; otherwise it would be found at every position without
        // consuming anything. A failed match leaves the position alone, so the caller can try
        // another word.
        if (!expected.empty() && text_.substr(position_, expected.size()) == expected) {
            position_ += expected.size();
            return true;
        }
        return false;
    }

    bool atEnd() const { return position_ == text_.size(); }

  private:
    std::string_view text_;
    std::string_view pattern_;
    std::size_t position_ = 0;
};

}  // namespace

std::string formatDateTime(const CivilDateTime& dateTime, std::string_view pattern,
                           const DayPeriodDesignators& designators) {
    (void)toTicks(dateTime);  // rejects an invalid date-time with a clear message
    std::string out;
    forEachToken(pattern, [&](const Token& token) {
        switch (token.field) {
            case Field::year:
                appendNumber(out, dateTime.year, 4);
                break;
            case Field::month:
                appendNumber(out, dateTime.month, token.width);
                break;
            case Field::day:
                appendNumber(out, dateTime.day, token.width);
                break;
            case Field::hour24:
                appendNumber(out, dateTime.hour, token.width);
                break;
            case Field::hour12:
                // Hours 0 and 12 are both written as 12, and 13 as 1.
                appendNumber(out, dateTime.hour % 12 == 0 ? 12 : dateTime.hour % 12, token.width);
                break;
            case Field::minute:
                appendNumber(out, dateTime.minute, token.width);
                break;
            case Field::second:
                appendNumber(out, dateTime.second, token.width);
                break;
            case Field::designator:
                // Noon, hour 12, already counts as p.m., and midnight, hour 0, as a.m.
                out += dateTime.hour < 12 ? designators.am : designators.pm;
                break;
            case Field::literal:
                out += token.character;
                break;
        }
    });
    return out;
}

CivilDateTime parseDateTime(std::string_view text, std::string_view pattern,
                            const DayPeriodDesignators& designators) {
    Reader reader(text, pattern);
    CivilDateTime result;
    // Both are kept aside until the walk ends, because tt may stand before or after hh in the
    // pattern.
    std::optional<int> hour12;
    std::optional<bool> pm;
    forEachToken(pattern, [&](const Token& token) {
        switch (token.field) {
            case Field::year:
                result.year = reader.number(4);
                break;
            case Field::month:
                result.month = reader.number(token.width);
                break;
            case Field::day:
                result.day = reader.number(token.width);
                break;
            case Field::hour24:
                result.hour = reader.number(token.width);
                break;
            case Field::hour12:
                hour12 = reader.number(token.width);
                // Checked at once, because the modulo below would turn 0 or 13 into a plausible
                // hour that isValid accepts.
                if (*hour12 < 1 || *hour12 > 12) {
                    reader.fail(fmt::format("hour {} is not on the 12-hour clock", *hour12));
                }
                break;
            case Field::minute:
                result.minute = reader.number(token.width);
                break;
            case Field::second:
                result.second = reader.number(token.width);
                break;
            case Field::designator:
                // Longer designator first, should one begin with the other.
                {
                    // With "A" for a.m. and "AB" for p.m., trying "A" first on "AB" would match
                    // and leave a stray "B".
                    const bool amFirst = designators.am.size() >= designators.pm.size();
                    const std::string& first = amFirst ? designators.am : designators.pm;
                    const std::string& second = amFirst ? designators.pm : designators.am;
                    if (reader.word(first)) {
                        // first holds the p.m. word exactly when amFirst is false.
                        pm = !amFirst;
                    } else if (reader.word(second)) {
                        pm = amFirst;
                    } else {
                        reader.fail(fmt::format("expected \"{}\" or \"{}\"", designators.am,
                                                designators.pm));
                    }
                }
                break;
            case Field::literal:
                reader.literal(token.character);
                break;
        }
    });
    // The walk ends with the pattern, not with the text, so left-over characters have to be looked
    // for here.
    if (!reader.atEnd()) {
        reader.fail("unexpected text after the date-time");
    }
    if (hour12) {
        // With a designator, 12 a.m. gives 12 % 12 + 0 = 0, 12 p.m. gives 0 + 12 = 12 and 3 p.m.
        // gives 15. This replaces an hour read through HH in the same pattern; without hh, the
        // designator has no effect on the hour.
        result.hour = !pm ? *hour12 : (*hour12 % 12) + (*pm ? 12 : 0);
    }
    // Reader checks digits, not ranges, so month 13 or 30 February gets this far. Fields the
    // pattern lacks keep their defaults: 1 for year, month and day, 0 for the time.
    if (!isValid(result)) {
        throw DateTimeParseError(fmt::format(
            "date-time text \"{}\" names no real date-time ({:04}-{:02}-{:02} {:02}:{:02}:{:02})",
            text, result.year, result.month, result.day, result.hour, result.minute,
            result.second));
    }
    return result;
}

CivilDateTime parseDateTime(std::string_view text) {
    // The fifth character decides: '-' follows the year in the ISO form only. Shorter text goes to
    // the default pattern, whose error then names what is missing.
    const bool iso = text.size() > 4 && text[4] == '-';
    return parseDateTime(text, iso ? isoDateTimePattern : defaultDateTimePattern);
}

std::optional<CivilDateTime> tryParseDateTime(std::string_view text) {
    try {
        return parseDateTime(text);
    } catch (const DateTimeParseError&) {
        // Only a parse error becomes an empty result; other exceptions, such as a failed
        // allocation, still reach the caller.
        return std::nullopt;
    }
}

}  // namespace platform::clock
