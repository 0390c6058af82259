#pragma once
// For tests that reach a loopback server by a host name: a name that does not resolve
// (a minimal system without "localhost" in /etc/hosts, its DNS queries unanswered)
// would otherwise show as a client time-out long after the cause.

#include <chrono>
#include <string_view>

namespace platform::net::testing {

// Throws std::runtime_error saying that the test needs `host` to resolve when it does
// not within `bound`. An address literal passes at once; each name is looked up once
// per process.
void requireResolvable(std::string_view host,
                       std::chrono::milliseconds bound = std::chrono::seconds(2));

}  // namespace platform::net::testing
