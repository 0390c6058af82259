#pragma once
// CloudSystem: the static facade through which the game configures the web API and
// manages accounts. This file holds what the web API replies need of it, the server
// time; the account operations and the configuration calls join it here.

#include <optional>
#include <string>

namespace cloud {

class CloudSystem {
  public:
    CloudSystem() = delete;

    // Any thread (the reply scan of every web API call): records `strDatetime` as the
    // latest server time, as received.
    static void SetServerTime(std::optional<std::string> strDatetime);
};

}  // namespace cloud
