/*
 * Keeps the limit in an atomic and stores a new value before waking the blocking requests, so that
 * they re-check against it.
 */
#include "platform/net/http/connection_limit.h"

#include <algorithm>
#include <atomic>

namespace platform::net::http {

namespace detail {
void notifyBlockingLimitChanged();
}

namespace {
std::atomic<long> limit{kDefaultMaxConnectionsPerHost};
}

void setMaxConnectionsPerHost(long value) {
    limit.store(std::max(1L, value));
    detail::notifyBlockingLimitChanged();
}

long maxConnectionsPerHost() {
    return limit.load();
}

}  // namespace platform::net::http
