#pragma once
// What the messaging login needs of the web API: the locator, the player's channel
// and nickname look-ups, and the switch to the HTTP layer's pump mode. Each call
// blocks its (background) thread until answered. The production services are the web
// API's (installed with the messaging client); tests substitute scripted ones.
//
// `stop` is asked to stop when the connection is disposed: a call may return early
// then (its result is not used).

#include <cstdint>
#include <optional>
#include <stop_token>
#include <string>

#include "sdk/webapi/find_vant_target.h"

namespace cloud {

class VantLoginServices {
  public:
    virtual ~VantLoginServices() = default;

    // 0 when the server is known (set on `vant`; at once when it was found before); -1
    // when the reply named no server; -2 when the request failed; else the reply's
    // error number.
    virtual std::int32_t FindVant(FindVantTarget& vant, const std::stop_token& stop) = 0;
    // Whether the HTTP layer is in pump mode, and the switch into it.
    virtual bool hasPumpHandle() = 0;
    virtual void installPumpHandle(const std::stop_token& stop) = 0;
    // The player's channel id, or 0 with the web API error in `retErr`.
    virtual std::uint32_t GetDefaultChannel(const std::string& gguid, const std::string& srv,
                                            const std::string& ssn, const std::string& ak,
                                            std::int32_t& retErr, const std::stop_token& stop) = 0;
    // Non-zero on success, with the nickname (absent when the reply had none).
    virtual std::int32_t GetPlayerNickname(const std::string& gguid, const std::string& srv,
                                           const std::string& ssn, const std::string& ak,
                                           const std::string& userid,
                                           std::optional<std::string>& nickname,
                                           std::int32_t& retErr, const std::stop_token& stop) = 0;
};

}  // namespace cloud
