#pragma once
// The process's limit on open descriptors (RLIMIT_NOFILE). Every connection takes one,
// so the common soft limit of 1024 would let one client lock all others out.

#include <cstdint>

namespace cloudd::server {

struct DescriptorLimit {
    std::uint64_t soft = 0;
    std::uint64_t hard = 0;
};

DescriptorLimit currentDescriptorLimit();

// Raises the soft limit to the hard limit and logs both; returns the limit now in force.
DescriptorLimit raiseDescriptorLimit();

}  // namespace cloudd::server
