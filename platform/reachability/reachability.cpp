/*
 * Answers whether the network is reachable, from a process-wide forced value when one is set and
 * otherwise from the system's interface list. The probe copies that list into plain records and a
 * separate function judges them, so the rule can be tried on made-up listings. Both setters and
 * the scoped override go through one locked exchange. No packet is sent: the answer describes
 * interfaces, not whether a given host responds.
 */
#include "platform/reachability/reachability.h"

#include <ifaddrs.h>
#include <net/if.h>
#include <sys/socket.h>

#include <cerrno>
#include <cstring>
#include <mutex>
#include <utility>

#include "platform/log/log.h"

namespace platform {
namespace {

struct ForcedValue {
    std::mutex mutex;  // guards value; a leaf lock
    // Empty means nothing is forced, which differs from forcing notReachable.
    std::optional<Reachability> value;
};

ForcedValue& forced() {
    // Process-lifetime singleton, never destroyed.
    static ForcedValue* const instance = new ForcedValue();
    return *instance;
}

// Sets the new value and returns the old one under a single lock, so a scoped override cannot miss
// a change made between reading and writing.
std::optional<Reachability> exchangeOverride(std::optional<Reachability> value) {
    auto& slot = forced();
    std::lock_guard lock(slot.mutex);
    return std::exchange(slot.value, value);
}

}  // namespace

std::string_view reachabilityName(Reachability reachability) {
    switch (reachability) {
        case Reachability::notReachable:
            return "not reachable";
        case Reachability::viaLocalArea:
            return "reachable via local area network";
        case Reachability::viaCarrier:
            return "reachable via carrier data network";
    }
    // Reached only by a value outside the enumerators, such as one cast from an integer. With no
    // default case, the compiler can warn when an enumerator is added.
    return "unknown";
}

namespace detail {

Reachability classifyInterfaces(const std::vector<InterfaceAddress>& addresses) {
    for (const auto& address : addresses) {
        // One entry must meet all four conditions; flags from different entries are never
        // combined. An interface with several addresses has several entries, and one good entry is
        // enough.
        if (address.up && address.running && !address.loopback && address.internetAddress) {
            return Reachability::viaLocalArea;
        }
    }
    return Reachability::notReachable;
}

}  // namespace detail

Reachability probeReachability() {
    ifaddrs* list = nullptr;
    if (getifaddrs(&list) != 0) {
        log::warning("reachability: listing network interfaces failed: {}", std::strerror(errno));
        // A failed listing counts as no network. There is no list to free on this path.
        return Reachability::notReachable;
    }
    std::vector<detail::InterfaceAddress> addresses;
    for (const ifaddrs* entry = list; entry != nullptr; entry = entry->ifa_next) {
        detail::InterfaceAddress address;
        address.name = entry->ifa_name != nullptr ? entry->ifa_name : "";
        address.up = (entry->ifa_flags & IFF_UP) != 0;
        address.running = (entry->ifa_flags & IFF_RUNNING) != 0;
        address.loopback = (entry->ifa_flags & IFF_LOOPBACK) != 0;
        // ifa_addr is null for an interface without an address, so it is tested before the family
        // is read. Link-layer entries have another family and do not count.
        address.internetAddress =
            entry->ifa_addr != nullptr &&
            (entry->ifa_addr->sa_family == AF_INET || entry->ifa_addr->sa_family == AF_INET6);
        addresses.push_back(std::move(address));
    }
    // The records own copies of the names, so the list can be released before they are classified.
    freeifaddrs(list);
    return detail::classifyInterfaces(addresses);
}

Reachability currentReachability() {
    {
        auto& slot = forced();
        std::lock_guard lock(slot.mutex);
        if (slot.value) {
            return *slot.value;
        }
    }
    // Runs after the lock is released, so other threads can change the forced value while the
    // system is being asked.
    return probeReachability();
}

void setReachabilityOverride(Reachability value) {
    exchangeOverride(value);
}

void clearReachabilityOverride() {
    exchangeOverride(std::nullopt);
}

ScopedReachabilityOverride::ScopedReachabilityOverride(Reachability value)
    : previous_(exchangeOverride(value)) {}

// Restores whatever was in force at construction, including no override. Overlapping scopes must
// therefore end in the reverse order of their creation.
ScopedReachabilityOverride::~ScopedReachabilityOverride() {
    exchangeOverride(previous_);
}

}  // namespace platform
