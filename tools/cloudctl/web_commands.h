#pragma once
// The one-shot commands: `locate`, `register` and `quick-account`. Each runs its web
// API call on a worker thread (a call in pump mode must not run on the game thread)
// while the game loop turns, prints one JSON line and returns the exit status: 0 when
// the call's code is 0.

#include <string>

namespace cloudctl {

class GameLoop;

// Game thread. {"command":"locate","code":0,"data":{"srv":…,"vant":…,"api":…}}.
int runLocate(GameLoop& loop);

struct RegisterRequest {
    std::string gguid;
    std::string certificateHex;
    std::string userid;
    std::string password;
    std::string email;
};

// Game thread.
int runRegister(GameLoop& loop, const RegisterRequest& request);
int runQuickAccount(GameLoop& loop, const RegisterRequest& request);

}  // namespace cloudctl
