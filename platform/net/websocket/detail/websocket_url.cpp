/*
 * Takes a URL apart from left to right: the scheme, the authority up to the first '/', '?' or '#',
 * then the target. The first part that does not fit ends the parse with no result, so a caller
 * never sees a half-filled WebSocketUrl. The host is stored without its brackets, and hostHeader
 * puts them back.
 */
#include "platform/net/websocket/detail/websocket_url.h"

#include <algorithm>
#include <cctype>
#include <charconv>

namespace platform::net::websocket::detail {

// A colon in the host can only mean an IPv6 address, which needs its brackets back: "::1" with
// port "8443" gives "[::1]:8443". The default port is left out.
std::string WebSocketUrl::hostHeader() const {
    std::string name = host.find(':') != std::string::npos ? "[" + host + "]" : host;
    return port == "443" ? name : name + ":" + port;
}

namespace {

// The whole text must be digits: from_chars stops at the 'x' of "80x", so end falls short, and it
// reports an error for empty text or a number too big for unsigned.
bool isValidPort(std::string_view text) {
    unsigned value = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    return error == std::errc() && end == text.data() + text.size() && value >= 1 && value <= 65535;
}

bool isValidHost(std::string_view host) {
    return !host.empty() && std::all_of(host.begin(), host.end(), [](unsigned char c) {
        return std::isalnum(c) || c == '-' || c == '.' || c == '_' || c == ':';
    });
}

}  // namespace

std::optional<WebSocketUrl> parseWebSocketUrl(std::string_view url) {
    constexpr std::string_view kScheme = "wss://";
    // The length test must come first, since std::equal reads as many characters from the URL as
    // the scheme has. Only the URL's side is lowered, so kScheme has to stay in lower case.
    if (url.size() < kScheme.size() ||
        !std::equal(kScheme.begin(), kScheme.end(), url.begin(), [](char a, char b) {
            return a == std::tolower(static_cast<unsigned char>(b));
        })) {
        return std::nullopt;
    }
    std::string_view rest = url.substr(kScheme.size());
    std::size_t authorityEnd = rest.find_first_of("/?#");
    std::string_view authority = rest.substr(0, authorityEnd);
    std::string_view target =
        authorityEnd == std::string_view::npos ? std::string_view() : rest.substr(authorityEnd);
    // A fragment is for the client alone and is not sent in a request.
    if (std::size_t fragment = target.find('#'); fragment != std::string_view::npos) {
        target = target.substr(0, fragment);
    }
    if (authority.find('@') != std::string_view::npos) {
        return std::nullopt;  // credentials in a URL are refused
    }

    WebSocketUrl parsed;
    parsed.port = "443";
    // Inside brackets colons belong to the address; only one right after ']' starts a port.
    if (authority.starts_with('[')) {
        std::size_t close = authority.find(']');
        if (close == std::string_view::npos) {
            return std::nullopt;
        }
        parsed.host = std::string(authority.substr(1, close - 1));
        std::string_view after = authority.substr(close + 1);
        if (!after.empty()) {
            if (!after.starts_with(':') || !isValidPort(after.substr(1))) {
                return std::nullopt;
            }
            parsed.port = std::string(after.substr(1));
        }
    } else {
        std::size_t colon = authority.find(':');
        parsed.host = std::string(authority.substr(0, colon));
        if (colon != std::string_view::npos) {
            if (!isValidPort(authority.substr(colon + 1))) {
                return std::nullopt;
            }
            parsed.port = std::string(authority.substr(colon + 1));
        }
        if (parsed.host.find(':') != std::string::npos) {
            return std::nullopt;
        }
    }
    // An empty authority and "[]" are also refused here, by their empty host.
    if (!isValidHost(parsed.host)) {
        return std::nullopt;
    }
    std::string path(target);
    // A request target must start with a slash: "" becomes "/" and "?a=1" becomes "/?a=1".
    if (path.empty() || path.front() == '?') {
        path.insert(path.begin(), '/');
    }
    parsed.target = std::move(path);
    return parsed;
}

}  // namespace platform::net::websocket::detail
