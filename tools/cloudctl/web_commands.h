#pragma once
// The one-shot commands: `locate`, `register` and `quick-account`. Each makes its call
// while the game loop turns (the locator on a worker thread, since a call in pump mode
// must not run on the game thread; the account calls through CloudSystem, which runs
// them on its pool), prints one JSON line and returns the exit status: 0 when the
// call's code is 0.

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace cloudctl {

class GameLoop;

// Game thread. {"command":"locate","code":0,"data":{"srv":…,"vant":…,"api":…}}.
int runLocate(GameLoop& loop);

struct AccountRequest {
    std::string gguid;
    std::vector<std::uint8_t> certificate;
    std::string userid;
    std::string password;
    std::string email;
    // Where quick-account writes the generated password (never printed).
    std::filesystem::path passwordFile;
};

// Game thread. {"command":"register","code":…}.
int runRegister(GameLoop& loop, const AccountRequest& request);
// Game thread. {"command":"quick-account","code":…,"data":{"userid":…,"password-file":…}};
// the password goes into the file alone (created with mode 0600), before the line.
int runQuickAccount(GameLoop& loop, const AccountRequest& request);

// The first line of `file` (a password kept out of the command line); throws
// std::runtime_error naming the file when it cannot be read or is empty.
std::string readPasswordFile(const std::filesystem::path& file);

}  // namespace cloudctl
