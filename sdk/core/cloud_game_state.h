#pragma once
// CloudGameState: what the SDK records on a connection as it launches and logs in:
// the login's completion code and session values, and the mode flags of the launch.
// Only the SDK writes it, partly on its background threads; the game reads it under
// the names it always had, through CloudGame (which is a CloudGameState). Each reader
// says on which thread it may be called.

#include <atomic>
#include <cstdint>
#include <string>

namespace cloud {

class CloudGameState;

namespace detail {

// The values behind CloudGameState, as the SDK writes them.
struct CloudGameFields {
    // ---- game thread ----
    std::int32_t completionCode = -1;
    std::string vantSrv;
    std::string vantSsn;
    std::string vantAk1, vantAk2, vantAk3, vantAk4;
    std::string vantAk3f, vantAk4f;
    std::string vantAk4oct;
    bool HasLaunched = false;
    std::string nickname;
    // ---- any thread ----
    std::atomic<std::uint32_t> poid{0};
    std::atomic<std::int32_t> poidErr{0};
    std::atomic<bool> UsePseudoSTA{false};
    std::atomic<bool> UsePseudoASYNC{false};
    std::atomic<bool> EventDispatcherRequired{false};
    std::atomic<bool> IsWebGame{false};
    std::atomic<bool> NoVantForNewUser{false};
    std::atomic<bool> isSuLaunch{false};
    std::atomic<std::int32_t> iVantTimeout{15000};
    std::atomic<std::int32_t> irxc{0};
    std::atomic<std::int32_t> zzKernelSendIter{0};
};

// SDK use: the state of a connection, to write.
CloudGameFields& writableState(CloudGameState& state);

}  // namespace detail

class CloudGameState {
  public:
    // ---- game thread ----
    // -1 after construction; the last login completion code (cloud_codes.h).
    std::int32_t completionCode() const { return fields_.completionCode; }
    // The session values every web API call passes on; set by a successful login.
    // The access key sent is vantAk1 + vantAk2 + vantAk3f + vantAk4f.
    const std::string& vantSrv() const { return fields_.vantSrv; }
    const std::string& vantSsn() const { return fields_.vantSsn; }
    const std::string& vantAk1() const { return fields_.vantAk1; }
    const std::string& vantAk2() const { return fields_.vantAk2; }
    const std::string& vantAk3() const { return fields_.vantAk3; }
    const std::string& vantAk4() const { return fields_.vantAk4; }
    const std::string& vantAk3f() const { return fields_.vantAk3f; }
    const std::string& vantAk4f() const { return fields_.vantAk4f; }
    const std::string& vantAk4oct() const { return fields_.vantAk4oct; }
    // Set by the first launch; later launches do nothing.
    bool HasLaunched() const { return fields_.HasLaunched; }
    // The player's nickname, read during the login.
    const std::string& nickname() const { return fields_.nickname; }

    // ---- any thread ----
    // The player's own channel id and private-message address; 0 until the login found
    // it.
    std::uint32_t poid() const { return fields_.poid.load(); }
    // The web API error of a failed channel look-up (completion 201).
    std::int32_t poidErr() const { return fields_.poidErr.load(); }
    // Launched in engine mode: deliveries through the queue, heartbeats by the pump.
    bool UsePseudoSTA() const { return fields_.UsePseudoSTA.load(); }
    // Deliveries go through the event queue (from construction on).
    bool UsePseudoASYNC() const { return fields_.UsePseudoASYNC.load(); }
    // Set by the engine launch; nothing reads it.
    bool EventDispatcherRequired() const { return fields_.EventDispatcherRequired.load(); }
    // The web API runs in pump mode for this connection.
    bool IsWebGame() const { return fields_.IsWebGame.load(); }
    // A carrier of account reports: delivers although it has no messaging client.
    bool NoVantForNewUser() const { return fields_.NoVantForNewUser.load(); }
    // Never set; the item service tests it.
    bool isSuLaunch() const { return fields_.isSuLaunch.load(); }
    // Milliseconds: 15000 after construction, 20000 after the engine launch.
    std::int32_t iVantTimeout() const { return fields_.iVantTimeout.load(); }
    // The raw denial code of completion 199.
    std::int32_t irxc() const { return fields_.irxc.load(); }
    // Passes of the sender loop; nothing reads it.
    std::int32_t zzKernelSendIter() const { return fields_.zzKernelSendIter.load(); }

  protected:
    CloudGameState() = default;
    ~CloudGameState() = default;
    CloudGameState(const CloudGameState&) = delete;
    CloudGameState& operator=(const CloudGameState&) = delete;

  private:
    friend detail::CloudGameFields& detail::writableState(CloudGameState& state);
    detail::CloudGameFields fields_;
};

namespace detail {
inline CloudGameFields& writableState(CloudGameState& state) {
    return state.fields_;
}
}  // namespace detail

}  // namespace cloud
