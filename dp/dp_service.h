#pragma once
// The DP as a service: one session at a time on the messaging service, and what happens
// around it.
//
//   connecting ──login 0──▶ entering scene ──entered──▶ online
//        ▲                       │                         │
//        └──── waiting ◀─────────┴── failure, state ≥ 900, ┘
//          (back-off)               or not online in time
//   any phase ──stop──▶ stopping (the closing notice sent when online, the session
//                       closed, its sends left) ──▶ stopped
//
// Once online it registers "中央伺服器已關閉" as the scene's close-time message, so a
// crash or a lost connection announces the DP's going as an orderly stop does, and it
// tells every player it knows that it is back. The registry's changes go to the durable
// store after every turn.
//
// Game thread only: the engine's loop calls turn(); time is passed in.

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "dp/central_peer.h"
#include "dp/durable_store.h"
#include "dp/peer_session.h"
#include "dp/reconnect_backoff.h"
#include "dp/registry.h"

namespace dp {

struct ServiceSettings {
    BackoffSettings backoff;
    // A session not online this long after its start is given up and retried.
    std::chrono::milliseconds onlineWithin{30000};
    // How long a stop waits for the closed session's sends to leave.
    std::chrono::milliseconds lingerAtStop{3000};
    std::chrono::milliseconds reannounceGap = CentralPeer::kDefaultReannounceGap;
};

class DpService {
  public:
    using Clock = std::chrono::steady_clock;
    enum class Phase { idle, connecting, enteringScene, online, waiting, stopping, stopped };

    // Loads the registry from `store` and counts this start. `userid` is the DP's account;
    // `uniform` ([0, 1)) spreads the back-off.
    DpService(PeerConnector& connector, DurableStore& store, std::string userid,
              ServiceSettings settings, std::function<double()> uniform);
    ~DpService();
    DpService(const DpService&) = delete;
    DpService& operator=(const DpService&) = delete;

    // Starts the first login.
    void start(Clock::time_point now);
    // One turn: due logins and re-announcements, time-outs, sessions let go of, and the
    // registry's changes written.
    void turn(Clock::time_point now);
    // An orderly stop; a second request ends the stop at once.
    void requestStop(Clock::time_point now);

    Phase phase() const { return phase_; }
    bool stopped() const { return phase_ == Phase::stopped; }
    std::uint64_t run() const { return run_; }
    const Registry& registry() const { return registry_; }

  private:
    void connect(Clock::time_point now);
    void onLoggedIn(std::int32_t code, std::uint32_t poid);
    void onSceneEntered(std::int32_t code, std::uint32_t sid);
    void onState(std::int32_t state);
    void onMessage(const std::string& text);
    void lose(const std::string& why, Clock::time_point now);
    void retire();
    void send(const std::vector<Outgoing>& messages);
    void flush();
    void finishStop();
    // The time of the turn being run, or of the last one for events between turns.
    Clock::time_point now() const { return now_; }

    PeerConnector& connector_;
    DurableStore& store_;
    ServiceSettings settings_;
    ReconnectBackoff backoff_;
    Registry registry_;
    std::uint64_t run_ = 0;
    CentralPeer peer_;

    Phase phase_ = Phase::idle;
    Clock::time_point now_{};
    Clock::time_point phaseDeadline_{};  // retry, time-out or linger end
    std::unique_ptr<PeerSession> session_;
    struct Retired {
        std::unique_ptr<PeerSession> session;  // closed, its threads ending
        Clock::time_point since;
    };
    std::vector<Retired> retired_;
    std::uint64_t sessionNumber_ = 0;  // events of earlier sessions are ignored
    RegistryChanges unsaved_;
    bool saveFailing_ = false;
};

}  // namespace dp
