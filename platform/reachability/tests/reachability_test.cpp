/*
 * Tests the classification rule on hand-written listings and the override on the live process.
 * Since the machine's real network is unknown, the override tests use a probe result or an earlier
 * forced value as their reference. The forced value is shared by the whole process, so each test
 * that sets one clears it before it ends.
 */
#include "platform/reachability/reachability.h"

#include <gtest/gtest.h>

namespace platform {
namespace {

using detail::InterfaceAddress;

TEST(Reachability, ClassifiesInterfaceListings) {
    // The flags are up, running, loopback and internetAddress, in that order. Apart from ethernet,
    // each sample misses at least one condition of the rule.
    const InterfaceAddress loopback{"lo", true, true, true, true};
    const InterfaceAddress ethernet{"eth0", true, true, false, true};
    const InterfaceAddress down{"eth1", false, false, false, true};
    const InterfaceAddress noCarrierSignal{"eth2", true, false, false, true};
    const InterfaceAddress linkLayerOnly{"wlan0", true, true, false, false};
    struct Case {
        std::vector<InterfaceAddress> addresses;
        Reachability expected;
    };
    // The third listing contains every needed flag, but spread over different entries, so it must
    // still be unreachable. The last one puts the usable entry at the end, so the scan has to pass
    // the failures before it.
    const Case cases[] = {
        {{}, Reachability::notReachable},
        {{loopback}, Reachability::notReachable},
        {{loopback, down, noCarrierSignal, linkLayerOnly}, Reachability::notReachable},
        {{loopback, ethernet}, Reachability::viaLocalArea},
        {{down, linkLayerOnly, ethernet}, Reachability::viaLocalArea},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(detail::classifyInterfaces(c.addresses), c.expected) << c.addresses.size();
    }
}

TEST(Reachability, OverrideWinsUntilCleared) {
    // Taken before anything is forced. The later comparisons expect the machine's network to stay
    // the same during the test.
    const Reachability real = probeReachability();
    setReachabilityOverride(Reachability::notReachable);
    EXPECT_EQ(currentReachability(), Reachability::notReachable);
    // The probe never answers viaCarrier, so seeing it proves that the value came from the
    // override.
    setReachabilityOverride(Reachability::viaCarrier);
    EXPECT_EQ(currentReachability(), Reachability::viaCarrier);
    EXPECT_EQ(probeReachability(), real);  // the probe ignores the forced value
    clearReachabilityOverride();
    EXPECT_EQ(currentReachability(), real);
}

TEST(Reachability, ScopedOverrideRestoresThePreviousState) {
    // Starting from a forced value tells restoring apart from clearing: a destructor that merely
    // cleared would fall back to the probe.
    setReachabilityOverride(Reachability::viaLocalArea);
    {
        ScopedReachabilityOverride offline(Reachability::notReachable);
        EXPECT_FALSE(isReachable(currentReachability()));
    }
    EXPECT_EQ(currentReachability(), Reachability::viaLocalArea);
    clearReachabilityOverride();
}

TEST(Reachability, RealProbeAnswers) {
    // Whatever this machine's network, the probe gives a desktop's answer.
    const Reachability real = probeReachability();
    EXPECT_NE(real, Reachability::viaCarrier);
    EXPECT_FALSE(reachabilityName(real).empty());
}

}  // namespace
}  // namespace platform
