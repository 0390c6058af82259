#pragma once
// Splits a wss:// URL into what the connection needs. Internal.

#include <optional>
#include <string>
#include <string_view>

namespace platform::net::websocket::detail {

struct WebSocketUrl {
    std::string host;                // without brackets for IPv6 addresses
    std::string port;                // decimal, "443" by default
    std::string target;              // path and query, at least "/"
    std::string hostHeader() const;  // what the Host header carries
};

// std::nullopt when `url` is not wss://host[:port][/path][?query].
std::optional<WebSocketUrl> parseWebSocketUrl(std::string_view url);

}  // namespace platform::net::websocket::detail
