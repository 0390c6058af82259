#pragma once
// The wait before the next login after a lost or failed one: it doubles from `first` up
// to `cap`, each wait spread by up to `jitter` of itself either way (never past `cap`)
// so that clients dropped at one moment do not all return at the same one; it starts over
// once a session has stayed online for `stableAfter`: a session that drops right after
// coming online does not reset it, so a flapping link still backs off.
//
// Game thread only (no locks); time is passed in.

#include <chrono>
#include <functional>
#include <optional>

namespace dp {

struct BackoffSettings {
    std::chrono::milliseconds first{1000};
    std::chrono::milliseconds cap{30000};
    double jitter = 0.2;  // fraction of the wait, 0 to 1
    std::chrono::milliseconds stableAfter{10000};
};

class ReconnectBackoff {
  public:
    using Clock = std::chrono::steady_clock;
    // `uniform` returns numbers in [0, 1); it spreads the waits.
    ReconnectBackoff(BackoffSettings settings, std::function<double()> uniform);

    // A session came online at `now`.
    void online(Clock::time_point now);
    // A session was lost or a login failed at `now`: the wait before the next login.
    std::chrono::milliseconds lost(Clock::time_point now);

  private:
    BackoffSettings settings_;
    std::function<double()> uniform_;
    std::chrono::milliseconds next_;
    std::optional<Clock::time_point> onlineSince_;
};

}  // namespace dp
