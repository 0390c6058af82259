/*
 * Reads the descriptor limits through getrlimit and lifts the soft one as far as an unprivileged
 * process may, treating failure as something to log rather than a reason to stop.
 */
#include "backend/server/descriptor_limit.h"

#include <sys/resource.h>

#include <cerrno>
#include <cstring>

#include "platform/log/log.h"

namespace cloudd::server {

DescriptorLimit currentDescriptorLimit() {
    rlimit limit{};
    if (getrlimit(RLIMIT_NOFILE, &limit) != 0) {
        // A failed query gives zero for both limits.
        return {};
    }
    return {limit.rlim_cur, limit.rlim_max};
}

DescriptorLimit raiseDescriptorLimit() {
    rlimit limit{};
    if (getrlimit(RLIMIT_NOFILE, &limit) != 0) {
        platform::log::warning("cloudd: descriptor limit unknown: {}", std::strerror(errno));
        return {};
    }
    const rlim_t before = limit.rlim_cur;
    if (limit.rlim_cur != limit.rlim_max) {
        limit.rlim_cur = limit.rlim_max;
        if (setrlimit(RLIMIT_NOFILE, &limit) != 0) {
            platform::log::warning("cloudd: descriptor limit stays at {} (hard limit {}): {}",
                                   before, limit.rlim_max, std::strerror(errno));
            // `limit` already holds the refused value, so the kernel is asked again: with soft
            // 1024 and hard 4096 it says 4096 while 1024 is in force.
            return currentDescriptorLimit();
        }
    }
    platform::log::info("cloudd: descriptor limit {} (was {}; hard limit {})", limit.rlim_cur,
                        before, limit.rlim_max);
    return {limit.rlim_cur, limit.rlim_max};
}

}  // namespace cloudd::server
