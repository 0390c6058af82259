#pragma once
// CheckBattleTime's rule: the background set of a battle by the time of day the player
// record was loaded. The hour is read on the 12-hour clock and the period from the
// device culture's designator, both through the clock's text forms; the rule knows the
// designators "上午" and "下午" only, so a culture with others keeps the current set.
//
//   24-hour clock   00   01-05   06-11   12   13-16   17-18   19-23
//   background       0     2       0      2     0       1       2
//
// Pure; any thread.

#include <cstdint>

#include "platform/clock/civil_date_time.h"
#include "platform/clock/date_time_text.h"

namespace game {

std::int32_t battleBackgroundFor(const platform::clock::CivilDateTime& at,
                                 const platform::clock::DayPeriodDesignators& culture,
                                 std::int32_t current);

}  // namespace game
