#pragma once
// The moment the player left, as the device keeps it under "timeExit": local time to the
// second in the fixed form yyyy-MM-ddTHH:mm:ss (2025-03-08T14:05:09), which reads back
// exactly whatever the device's language, and the key that remembers which exit time the
// catch-up has already credited. Game thread.

#include <optional>
#include <string>
#include <string_view>

#include "platform/clock/civil_date_time.h"

namespace platform {
class Preferences;
}

namespace game {

inline constexpr std::string_view kExitTimeKey = "timeExit";
// The "timeExit" text whose time away has been credited, so that a reload of the cloud
// record (a reconnection, a restart) does not credit the same time away again.
inline constexpr std::string_view kCreditedExitTimeKey = "timeExitCredited";

// Sub-second parts are dropped.
std::string formatExitTime(const platform::clock::CivilDateTime& at);
// nullopt for text that is not a date-time of this form (or of the device's older
// "yyyy/MM/dd HH:mm:ss" form).
std::optional<platform::clock::CivilDateTime> parseExitTime(std::string_view text);

// Stores `at` under "timeExit" and writes the preferences to disk at once: the
// application may be ended while it is in the background.
void storeExitTime(platform::Preferences& preferences, const platform::clock::CivilDateTime& at);

}  // namespace game
