// Who counts as one peer, and the caps of the connection gate.

#include "backend/server/connection_gate.h"

#include <gtest/gtest.h>

#include "backend/server/memory_release.h"
#include "backend/server/peer_key.h"

namespace cloudd::server {
namespace {

PeerKey peer(const char* address) {
    // make_address throws on text that is no address, so a mistyped case fails its test.
    return peerKeyOf(boost::asio::ip::make_address(address));
}

// An IPv4 address is a peer of its own, also when written as an IPv4-mapped IPv6 address. Other
// IPv6 addresses count by their first 64 bits: 2001:db8:1:2::1 and 2001:db8:1:2:ffff::9 are one
// peer, 2001:db8:1:3::1 is another.
TEST(PeerKey, AnIpv4AddressOrAnIpv6NetworkOfSixtyFourBits) {
    const struct {
        const char* a;
        const char* b;
        bool same;
        const char* text;  // of a
        bool loopback;     // of a
    } cases[] = {
        {"192.0.2.7", "192.0.2.7", true, "192.0.2.7", false},
        {"192.0.2.7", "192.0.2.8", false, "192.0.2.7", false},
        {"::ffff:192.0.2.7", "192.0.2.7", true, "192.0.2.7", false},
        {"2001:db8:1:2::1", "2001:db8:1:2:ffff::9", true, "2001:db8:1:2::/64", false},
        {"2001:db8:1:2::1", "2001:db8:1:3::1", false, "2001:db8:1:2::/64", false},
        {"127.0.0.1", "127.0.0.2", false, "127.0.0.1", true},
        {"::1", "127.0.0.1", false, "::/64", true},
        {"::ffff:127.0.0.1", "127.0.0.1", true, "127.0.0.1", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.a) + " / " + c.b);
        EXPECT_EQ(peer(c.a) == peer(c.b), c.same);
        // Equal keys must have equal hashes to work in a hash table; different keys may collide,
        // so nothing is asked of them.
        if (c.same) {
            EXPECT_EQ(PeerKeyHash{}(peer(c.a)), PeerKeyHash{}(peer(c.b)));
        }
        EXPECT_EQ(peer(c.a).text(), c.text);
        EXPECT_EQ(peer(c.a).loopback, c.loopback);
    }
}

TEST(ConnectionGate, CapsInAllAndPerPeerWithTheirPlacesGivenBack) {
    // Four connections in all, two from one peer, and no peer cap for loopback.
    ConnectionGate gate({4, 2, false});
    auto a1 = gate.admit(peer("192.0.2.1"));
    auto a2 = gate.admit(peer("192.0.2.1"));
    auto a3 = gate.admit(peer("192.0.2.1"));
    ASSERT_TRUE(a1.ticket && a2.ticket);
    EXPECT_FALSE(a3.ticket);
    EXPECT_EQ(a3.refusal, ConnectionGate::Refusal::perPeer);
    EXPECT_EQ(gate.openFrom(peer("192.0.2.1")), 2u);

    auto b1 = gate.admit(peer("192.0.2.2"));
    auto b2 = gate.admit(peer("192.0.2.2"));
    // This peer has nothing open, but two places each for the first two peers already make four,
    // so the total cap refuses it.
    auto c1 = gate.admit(peer("192.0.2.3"));
    ASSERT_TRUE(b1.ticket && b2.ticket);
    EXPECT_FALSE(c1.ticket);
    EXPECT_EQ(c1.refusal, ConnectionGate::Refusal::total);
    EXPECT_EQ(gate.open(), 4u);

    a1.ticket.reset();
    EXPECT_EQ(gate.open(), 3u);
    EXPECT_EQ(gate.openFrom(peer("192.0.2.1")), 1u);
    EXPECT_TRUE(gate.admit(peer("192.0.2.1")).ticket);  // admitted and at once given back
    auto moved = std::move(*b1.ticket);
    // The optional still holds the moved-from ticket, and destroying that must not give the place
    // back a second time.
    b1.ticket.reset();
    EXPECT_EQ(gate.open(), 3u) << "a moved ticket still holds its place";
    EXPECT_EQ(gate.peak(), 4u);
    // The peak restarts from the three connections open now, not from zero.
    gate.resetPeak();
    EXPECT_EQ(gate.peak(), 3u);
    // The five are a1, a2, b1, b2 and the temporary ticket; a3 and c1 were refused.
    EXPECT_EQ(gate.admitted(), 5u) << "refusals are not counted, places given back are";
}

TEST(ConnectionGate, LoopbackCountsPerPeerOnlyWhenConfigured) {
    for (const bool limitLoopback : {false, true}) {
        SCOPED_TRACE(limitLoopback);
        // With one place per peer and 100 in all, only the peer cap can refuse the second
        // connection.
        ConnectionGate gate({100, 1, limitLoopback});
        auto first = gate.admit(peer("127.0.0.1"));
        auto second = gate.admit(peer("127.0.0.1"));
        EXPECT_TRUE(first.ticket);
        EXPECT_EQ(second.ticket.has_value(), !limitLoopback);
        EXPECT_EQ(gate.limitsPeer(peer("127.0.0.1")), limitLoopback);
        EXPECT_TRUE(gate.limitsPeer(peer("192.0.2.1")));
    }
}

// The cases put the edge at a quarter of the peak: 375 of 1500 releases, 400 of 1500 does not, and
// 101 of 400 is just over. A peak of 100 is too small to release for, even when everyone has gone.
TEST(MemoryRelease, OnlyWhenMostOfALargeCrowdHasGone) {
    const struct {
        std::size_t peak;
        std::size_t open;
        bool release;
    } cases[] = {{0, 0, false},     {100, 0, false},    {300, 0, true},      {1500, 10, true},
                 {1500, 375, true}, {1500, 400, false}, {1500, 1500, false}, {400, 101, false}};
    for (const auto& c : cases) {
        EXPECT_EQ(MemoryRelease::worthReleasing(c.peak, c.open), c.release)
            << c.peak << " -> " << c.open;
    }
}

// The cases ask for at least 256 arrivals since the last release and a last interval of at most a
// sixteenth of the one before: after 800 arrivals, 50 ends the burst and 51 does not. Two empty
// intervals also pass, as 0 is within a sixteenth of 0.
TEST(MemoryRelease, OnceALargeBurstOfArrivalsIsOver) {
    const struct {
        std::size_t sinceRelease;
        std::size_t previousInterval;
        std::size_t lastInterval;
        bool release;
    } cases[] = {
        {0, 0, 0, false},         // nothing arrived
        {255, 255, 0, false},     // too few to be worth the walk through the heap
        {256, 256, 0, true},      // a burst, then a quiet interval
        {5000, 800, 50, true},    // the rate fell sharply
        {5000, 800, 51, false},   // still arriving
        {5000, 100, 100, false},  // a steady stream reuses what it frees
        {5000, 0, 0, true},       // quiet again after a stream that never stopped sharply
    };
    for (const auto& c : cases) {
        EXPECT_EQ(MemoryRelease::burstIsOver(c.sinceRelease, c.previousInterval, c.lastInterval),
                  c.release)
            << c.sinceRelease << " since the last release, then " << c.previousInterval << ", "
            << c.lastInterval;
    }
}

}  // namespace
}  // namespace cloudd::server
