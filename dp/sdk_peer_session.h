#pragma once
// The messaging service through the SDK: each session is one CloudGame logged in with
// the DP's account and the shared scene entered on it. SdkRuntime sets the SDK up for
// the process and, when it goes, ends the messaging threads and the HTTP client in the
// order the quit needs.
//
// Game thread: construct both after the engine, destroy them after its quit.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "dp/peer_session.h"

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
    explicit SdkRuntime(const WebApiSettings& settings);
    ~SdkRuntime();
    SdkRuntime(const SdkRuntime&) = delete;
    SdkRuntime& operator=(const SdkRuntime&) = delete;
};

class SdkPeerConnector final : public PeerConnector {
  public:
    explicit SdkPeerConnector(SdkIdentity identity) : identity_(std::move(identity)) {}
    std::unique_ptr<PeerSession> connect(SessionEvents events) override;

  private:
    SdkIdentity identity_;
};

}  // namespace dp
