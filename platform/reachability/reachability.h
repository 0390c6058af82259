#pragma once
// Whether the network can be reached, and how. On a desktop any interface that
// is up, running and has an IPv4 or IPv6 address, other than loopback, counts as
// a local area network; there is no carrier data network. Any thread may call
// these; the probe asks the system each time (cheap: one interface listing).

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

enum class Reachability { notReachable, viaLocalArea, viaCarrier };

std::string_view reachabilityName(Reachability reachability);
inline bool isReachable(Reachability reachability) {
    return reachability != Reachability::notReachable;
}

// The forced value when one is set, else the system's answer.
Reachability currentReachability();
// The system's answer, ignoring any forced value.
Reachability probeReachability();

// Forces what currentReachability() answers (tests, the headless engine).
void setReachabilityOverride(Reachability forced);
void clearReachabilityOverride();

// Forces a value for its lifetime and restores the previous state after.
class ScopedReachabilityOverride {
  public:
    explicit ScopedReachabilityOverride(Reachability forced);
    ~ScopedReachabilityOverride();
    ScopedReachabilityOverride(const ScopedReachabilityOverride&) = delete;
    ScopedReachabilityOverride& operator=(const ScopedReachabilityOverride&) = delete;

  private:
    std::optional<Reachability> previous_;
};

namespace detail {

// One address entry of the system's interface listing.
struct InterfaceAddress {
    std::string name;
    bool up = false;
    bool running = false;
    bool loopback = false;
    bool internetAddress = false;  // IPv4 or IPv6
};

Reachability classifyInterfaces(const std::vector<InterfaceAddress>& addresses);

}  // namespace detail

}  // namespace platform
