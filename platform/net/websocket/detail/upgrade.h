#pragma once
// The HTTP exchange that turns a connection into a WebSocket: the keys, the checks of the
// request and of the answer, and the texts of both. Internal.

#include <boost/beast/http/message.hpp>
#include <boost/beast/http/string_body.hpp>
#include <boost/beast/websocket/error.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace platform::net::websocket::detail {

using UpgradeError = boost::beast::websocket::error;
using Headers = std::vector<std::pair<std::string, std::string>>;
using Request = boost::beast::http::request<boost::beast::http::string_body>;
using Response = boost::beast::http::response<boost::beast::http::string_body>;

// The Sec-WebSocket-Accept value that answers `key`.
std::string acceptKeyFor(std::string_view key);
// A fresh Sec-WebSocket-Key: 16 random bytes in base64.
std::string newClientKey();

// Why `request` cannot be upgraded; none when it can.
std::optional<UpgradeError> checkUpgradeRequest(const Request& request);
// The "101 Switching Protocols" answer to `request`, which passed the check.
std::string switchingProtocolsAnswer(const Request& request, const Headers& headers);
// The answer that refuses a request that failed the check with `error`.
Response refusal(const Request& request, UpgradeError error);

// The request a client sends for `target` at `host` (the Host header).
std::string upgradeRequest(std::string_view host, std::string_view target, std::string_view key,
                           const Headers& headers);
// Why `response` does not complete the upgrade asked for with `key`; none when it does.
std::optional<UpgradeError> checkUpgradeAnswer(const Response& response, std::string_view key);

}  // namespace platform::net::websocket::detail
