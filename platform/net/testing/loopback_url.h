#pragma once
// The address a test gives its clients for a loopback server: "scheme://host:port/target",
// with an IPv6 literal in brackets.

#include <cstdint>
#include <string>
#include <string_view>

namespace platform::net::testing {

inline std::string loopbackUrl(std::string_view scheme, std::string_view host, std::uint16_t port,
                               std::string_view target) {
    std::string hostPart(host);
    if (hostPart.find(':') != std::string::npos) {
        hostPart = "[" + hostPart + "]";
    }
    return std::string(scheme) + "://" + hostPart + ":" + std::to_string(port) +
           std::string(target);
}

}  // namespace platform::net::testing
