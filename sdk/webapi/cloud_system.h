#pragma once
// CloudSystem: the static facade through which the game configures the web API and
// manages accounts: the web API's domain and scheme, the switch to pump mode, the
// registration of a new account, a generated quick account, the upgrade of a logged-in
// quick account, and the latest server time.
//
// The three account operations return at once; each runs on the database pool and
// answers once on the game thread, no sooner than 2000 ms after its web call began
// (held to 2200 ms after it), with 0 on success, -1 when the request or reply failed,
// -2 when the reply lacked "OK" (or the quick account's user id or password), -3 for a
// reply without result, else the server's error number. A missing callback means the
// result is not reported.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/value/token.h"
#include "sdk/core/call_completion.h"

namespace cloud {

class CloudGame;

class CloudSystem {
  public:
    CloudSystem() = delete;

    // Any thread: the web API's host (host[:port]) and scheme (true: https).
    static void ServerProvider(const std::string& domain, bool https);
    // Game thread: engine mode (UsePSTA) and a fresh pump made current, which puts the
    // HTTP layer in pump mode. Each call makes another pump. False when no engine
    // could host the pump (the layer then stays as it was).
    static bool KelmEnvironment();

    // Game thread (it creates the connection that carries the report). Registers a new
    // account; cb(code, token). `gamecode` is the game's 128-byte certificate.
    static void ApplyNewUser(const std::string& gguid, const std::vector<std::uint8_t>& gamecode,
                             const std::string& userid, const std::string& passwd,
                             const std::string& email, OnCallCompletion cb,
                             platform::Token token = {});
    // Game thread. Asks for a generated quick account; cb(code, data, token) with data a
    // platform::Value: the table {"userid", "passwd"} on success, else absent.
    static void ApplyNewUser(const std::string& gguid, const std::vector<std::uint8_t>& gamecode,
                             OnCallCompletionWithData cb, platform::Token token = {});
    // Game thread. Turns the quick account logged in on `game` into a full account;
    // cb(code, token). Without a connection it answers -1 at once on the caller's
    // thread.
    static void UpgradeUser(const std::shared_ptr<CloudGame>& game, const std::string& userid,
                            const std::string& passwd, const std::string& email,
                            OnCallCompletion cb, platform::Token token = {});

    // Any thread (the reply scan of every web API call): records `strDatetime` as the
    // latest server time, as received.
    static void SetServerTime(std::optional<std::string> strDatetime);
};

}  // namespace cloud
