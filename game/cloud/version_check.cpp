/*
 * Compares the first record of a cloud reply with this build and gathers what the player should be
 * told. The attribute table is walked once, and values that are not text are passed over. The
 * version and the maintenance state are judged apart, so one reply can set both notices.
 */
#include "game/cloud/version_check.h"

#include "game/cloud/cloud_text.h"
#include "platform/log/log.h"
#include "platform/value/value.h"

namespace game {
namespace {

constexpr std::string_view kVersion = "版本";
constexpr std::string_view kGameState = "遊戲狀態";
constexpr std::string_view kUnderMaintenance = "維修中";
constexpr std::string_view kMaintenanceUntil = "遊戲維護中預計至";

}  // namespace

VersionNotices checkVersionClass(const platform::Value& classes, float buildVersion) {
    VersionNotices notices;
    // A reply that is not a list, an empty list and a record without an attribute table all end as
    // a null table, so front() is never called on an empty list.
    const platform::List* records = classes.tryList();
    const platform::Table* attributes =
        records != nullptr && !records->empty() ? records->front()["attr"].tryTable() : nullptr;
    if (attributes == nullptr) {
        platform::log::warning("version check: the version class has no record; skipped");
        notices.skipped = true;
        return notices;
    }
    const std::string build = versionText(buildVersion);
    for (const auto& [name, value] : *attributes) {
        const auto text = value.tryString();
        if (!text) {
            continue;
        }
        // Compared as text against the build's printed form, so any difference in spelling counts
        // as behind.
        if (name == kVersion && *text != build) {
            notices.versionBehind = true;
        }
        if (name == kGameState) {
            const auto parts = splitAt(*text);
            if (parts.front() != kUnderMaintenance) {
                continue;
            }
            if (parts.size() < 2) {
                platform::log::warning(
                    "version check: a game state under maintenance without "
                    "its time; skipped");
                continue;
            }
            // For example "維修中@18:00" gives "遊戲維護中預計至18:00".
            notices.maintenanceText = std::string(kMaintenanceUntil) + parts[1];
        }
    }
    return notices;
}

}  // namespace game
