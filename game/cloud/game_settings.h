#pragma once
// The game's configuration, read from a settings file rather than built in: the seven
// GUIDs that name the game, its cloud item classes and its shared scene, the game's
// 128-byte certificate, the web API host and scheme, and an extra CA file to trust.
//
// The GUIDs and the certificate are the game's secrets: they never reach a log or the
// screen. Errors name the file and the field, never what the field holds.
//
//   { "gguid": "GUID", "版本gguid": "GUID", "item_iguid": "GUID", "prize_iguid": "GUID",
//     "prize機率_iguid": "GUID", "Key_iguid": "GUID", "scene_sguid": "GUID",
//     "certificate": "256 hex digits", "webApiHost": "HOST[:PORT]",
//     "webApiScheme": "https" | "http", "extraCaFile": "path" (optional; relative to the
//     settings file's folder; empty or left out: none), "amDesignator": "text",
//     "pmDesignator": "text" (optional: the device culture's a.m./p.m. designators,
//     "上午" and "下午" when left out), "comment": any (ignored) }

#include <cstdint>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/clock/date_time_text.h"

namespace game {

struct GameSettings {
    std::string gguid;                      // the game
    std::string 版本gguid;                  // the version class: version and game-state attributes
    std::string item_iguid;                 // the player-record class
    std::string prize_iguid;                // the prize-inventory class
    std::string prize機率_iguid;            // the prize-probability class
    std::string Key_iguid;                  // the store-key class
    std::string scene_sguid;                // the shared scene
    std::vector<std::uint8_t> certificate;  // 128 bytes
    std::string webApiHost;                 // HOST[:PORT]
    std::string webApiScheme;               // "https" or "http"
    std::filesystem::path extraCaFile;      // empty: none
    platform::clock::DayPeriodDesignators culture;  // the device's a.m./p.m. designators
};

// "<file>: <where>: <problem>", without any field's value.
class GameSettingsError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// Reads and checks the whole file. Throws GameSettingsError.
GameSettings loadGameSettings(const std::filesystem::path& file);

}  // namespace game
