#pragma once
// What the version class says to this build: the cloud's "版本" against the build's
// version as it prints, and "遊戲狀態" ("維修中@<until>" while under maintenance). A reply
// without a record, or a maintenance state without its "@" part, says nothing. Pure;
// any thread.

#include <optional>
#include <string>

namespace platform {
class Value;
}

namespace game {

struct VersionNotices {
    bool versionBehind = false;                  // any difference, newer or older
    std::optional<std::string> maintenanceText;  // "遊戲維護中預計至" + the time text
    bool skipped = false;                        // the reply held nothing to check
};

// `classes`: the list of item class records of the version class.
VersionNotices checkVersionClass(const platform::Value& classes, float buildVersion);

}  // namespace game
