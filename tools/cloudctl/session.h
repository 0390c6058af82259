#pragma once
// The `session` command: logs one player in, prints every state change, the login's
// completion and every incoming message as JSON lines, then runs the actions read from
// standard input one after another (an action starts once the one before it printed
// its result). When the connection is lost, the messaging actions fail from then on;
// with `reconnect` the session logs in again instead and enters its scenes again.

#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "tools/cloudctl/action_line.h"

namespace cloud {
class CloudGame;
}

namespace cloudctl {

class GameLoop;

struct SessionCredentials {
    std::string userid;
    std::string password;
    std::string gguid;
    std::vector<std::uint8_t> certificate;
};

struct SessionOptions {
    // Log in again after the connection is lost (kReconnectAttempts tries at most).
    bool reconnect = false;
};

inline constexpr int kReconnectAttempts = 5;

// Exit status of a session: 0 after `quit` with a successful login.
inline constexpr int kSessionQuitAfterLogin = 0;
inline constexpr int kSessionLoginFailed = 1;
inline constexpr int kSessionInputEnded = 3;  // standard input ended without `quit`
// The connection was lost and not restored (whether the session quit or input ended).
inline constexpr int kSessionConnectionLost = 4;

// Game thread: runs the whole session on `loop` and returns its exit status.
int runSession(GameLoop& loop, SessionCredentials credentials, SessionOptions options);

}  // namespace cloudctl
