/*
 * Converts the exit moment to and from text through the clock library; storing goes through
 * formatExitTime, so the saved text keeps the one form that parseExitTime reads back.
 */
#include "game/progression/exit_time.h"

#include "platform/clock/date_time_text.h"
#include "platform/prefs/preferences.h"

namespace game {

std::string formatExitTime(const platform::clock::CivilDateTime& at) {
    return platform::clock::formatDateTime(at, platform::clock::isoDateTimePattern);
}

std::optional<platform::clock::CivilDateTime> parseExitTime(std::string_view text) {
    return platform::clock::tryParseDateTime(text);
}

void storeExitTime(platform::Preferences& preferences, const platform::clock::CivilDateTime& at) {
    preferences.setString(kExitTimeKey, formatExitTime(at));
    preferences.save();
}

}  // namespace game
