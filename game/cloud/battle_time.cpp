/*
 * Picks a battle's background set from the hour on the 12-hour clock and the day period, keeping
 * the current set when the period is neither of the two known.
 */
#include "game/cloud/battle_time.h"

#include <string>

namespace game {

std::int32_t battleBackgroundFor(const platform::clock::CivilDateTime& at,
                                 const platform::clock::DayPeriodDesignators& culture,
                                 std::int32_t current) {
    namespace clock = platform::clock;
    // Written and read back in this form, as the rule was first made.
    constexpr std::string_view pattern = "yyyy - MM - dd hh: mm";
    const int h =
        clock::parseDateTime(clock::formatDateTime(at, pattern, culture), pattern, culture).hour;
    const std::string period = clock::formatDateTime(at, "tt", culture);
    std::int32_t background = current;
    if (period == "下午") {
        if (h >= 6) {
            background = 2;
        }
        // The ranges overlap and the last match wins, so the order counts: 18:00 gives h = 6,
        // first 2, then 1; 16:00 gives h = 4, first 1, then 0.
        if (h >= 4 && h <= 6) {
            background = 1;
        }
        if (h <= 4) {
            background = 0;
        }
    } else if (period == "上午") {
        background = h < 6 ? 2 : 0;
    }
    return background;
}

}  // namespace game
