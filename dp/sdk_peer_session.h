#pragma once
// The messaging service through the SDK: each session is one CloudGame logged in with
// the DP's account and the shared scene entered on it. SdkRuntime is the SDK started for
// the DP's engine; when it goes, the SDK's shutdown ends the messaging threads and the
// HTTP client in the order the quit needs.
//
// Game thread: construct both after the engine, destroy them after its quit.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "dp/peer_session.h"
#include "platform/prefs/preferences.h"
#include "sdk/entry_point.h"

namespace platform::engine {
class Engine;
}

namespace dp {

struct WebApiSettings {
    std::string host;  // HOST[:PORT] of the web API and the locator
    bool https = true;
    std::optional<std::filesystem::path> caFile;  // trusted besides the system's store
};

// The account and the game the sessions log in with; secrets, never logged.
struct SdkIdentity {
    std::string userid;
    std::string password;
    std::string gguid;
    std::vector<std::uint8_t> certificate;  // 128 bytes
    std::string sceneGuid;
};

class SdkRuntime {
  public:
    // `preferencesFile` is where the SDK's preferences would be saved: the DP keeps none,
    // and the game's own (in the user's data folder) are not the DP's to load.
    SdkRuntime(platform::engine::Engine& engine, const WebApiSettings& settings,
               const std::filesystem::path& preferencesFile);
    SdkRuntime(const SdkRuntime&) = delete;
    SdkRuntime& operator=(const SdkRuntime&) = delete;

  private:
    platform::Preferences preferences_;
    cloud::Sdk sdk_;  // last: shut down before the preferences go
};

class SdkPeerConnector final : public PeerConnector {
  public:
    explicit SdkPeerConnector(SdkIdentity identity) : identity_(std::move(identity)) {}
    std::unique_ptr<PeerSession> connect(SessionEvents events) override;

  private:
    SdkIdentity identity_;
};

}  // namespace dp
