#pragma once
// The process-wide limit of simultaneous connections to one server (scheme, host and
// port). It binds the asynchronous client (its multi handle applies it before the next
// transfer starts) and the blocking requests, each counted on its own. Any thread.

namespace platform::net::http {

inline constexpr long kDefaultMaxConnectionsPerHost = 2;

// Values below 1 are taken as 1.
void setMaxConnectionsPerHost(long limit);
long maxConnectionsPerHost();

}  // namespace platform::net::http
