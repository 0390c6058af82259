#pragma once
// _webapi_: the web API endpoints and the calls the messaging login makes: the locator
// FindVant, the player's channel GetDefaultChannel and GetPlayerNickname. The account,
// item and scene calls join them on the same pattern.
//
// Every call runs on a worker thread (never on the game thread in pump mode), blocks
// until its reply is read, never throws, and reports a failure as its return value and
// out-parameters, with the failure's full description in _APIERR_::Message. `stop`,
// when asked to stop, releases a call waiting on the pump early (it then fails).

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>

#include "sdk/webapi/endpoint_table.h"
#include "sdk/webapi/find_vant_target.h"

namespace cloud {

class _webapi_ {
  public:
    _webapi_() = delete;

    // Any thread: the table as it stands (a snapshot that never changes).
    static std::shared_ptr<const EndpointTable> endpoints();
    // Any thread: applies `change` to a copy of the table and publishes the copy as a
    // whole; concurrent updates run one after another.
    static void updateEndpoints(const std::function<void(EndpointTable&)>& change);
    // Any thread: the table of process start again (the default locator, no endpoint),
    // so that nothing one server's locator named outlives the SDK that asked it.
    static void resetEndpoints();

    // Locates the messaging server for `vant` and rebuilds the table from the answer: 0
    // when located (at once, without a request, when `vant` was located before); -1
    // when the reply had neither `connect` nor `err`; -2 when the request or the reply
    // failed (the table unchanged); otherwise the reply's error number (2 asks for
    // pump mode).
    static std::int32_t FindVant(FindVantTarget& vant, const std::stop_token& stop = {});

    // The player's object id (also the number of the player's own channel); 0 on
    // failure, with the reply's error number in `retErr` when it had one (else
    // `retErr` is left as it was).
    static std::uint32_t GetDefaultChannel(const std::string& gguid, const std::string& srv,
                                           const std::string& ssn, const std::string& ak,
                                           std::int32_t& retErr, const std::stop_token& stop = {});

    // 1 with `nickname` set (absent when the reply gave none) on success; 0 on failure
    // with `retErr` = the reply's error number, -3 for a reply without result, -1 when
    // the request or reply failed. An empty `userid` asks for the caller's own.
    static std::int32_t GetPlayerNickname(const std::string& gguid, const std::string& srv,
                                          const std::string& ssn, const std::string& ak,
                                          const std::string& userid,
                                          std::optional<std::string>& nickname,
                                          std::int32_t& retErr, const std::stop_token& stop = {});

  private:
    // Fills the 53 endpoint fields from APIPROTOCOL and APISYSTEM.
    static void UrlInit(EndpointTable& table);
};

}  // namespace cloud
