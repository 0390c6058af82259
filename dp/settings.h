#pragma once
// The DP's settings: a JSON file named on the command line, optionally completed by the
// backend's seed file, with the password from $CLOUDD_DP_PASSWORD when that is set.
//
//   {
//     "host": "127.0.0.1:8443",          web API host (required)
//     "http": false,                      plain HTTP for the web API (default: HTTPS)
//     "caFile": "ca.crt",                 extra CA to trust (default: $CLOUD_CA_FILE)
//     "gguid": "...",                     the game's GUID        } from the seed's first
//     "certificate": "256 hex digits",    its 128-byte certificate } game and its first
//     "sceneGuid": "...",                 the shared scene        } scene when left out
//     "userid": "centraldp",              the DP's account (default centraldp)
//     "password": "...",                  unless $CLOUDD_DP_PASSWORD is set and not empty
//     "store": "dp.db",                   the durable store (default dp.db)
//     "reconnectFirstMs": 1000, "reconnectMaxMs": 30000, "onlineWithinMs": 30000
//   }
// Relative paths are taken from the settings file's folder. A file that holds the
// password must be readable by its owner alone (mode 0600), as the password never goes
// on a command line.
//
// Errors name the file and the key, never a value: the password, the GUIDs and the
// certificate are secrets and are never logged.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "dp/dp_service.h"
#include "dp/sdk_peer_session.h"

namespace dp {

inline constexpr const char* kPasswordVariable = "CLOUDD_DP_PASSWORD";
inline constexpr const char* kDefaultUserid = "centraldp";

class SettingsError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

struct DpSettings {
    WebApiSettings webApi;
    SdkIdentity identity;
    std::filesystem::path store;
    ServiceSettings service;
};

// `passwordFromEnvironment` is the variable's value (null when unset). Throws SettingsError.
DpSettings loadSettings(const std::filesystem::path& file,
                        const std::optional<std::filesystem::path>& seed,
                        const char* passwordFromEnvironment);

}  // namespace dp
