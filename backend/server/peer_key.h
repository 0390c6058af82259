#pragma once
// Whom a connection counts against in the per-peer limits: an IPv4 address, or the /64
// network of an IPv6 address (a host is usually handed a whole /64, so counting single
// IPv6 addresses would let one host pass for millions of peers). An IPv4-mapped IPv6
// address counts as the IPv4 address.

#include <array>
#include <boost/asio/ip/address.hpp>
#include <cstddef>
#include <cstdint>
#include <string>

namespace cloudd::server {

struct PeerKey {
    std::array<std::uint8_t, 8> bytes{};  // IPv4: the first 4; IPv6: the /64 prefix
    bool v6 = false;
    bool loopback = false;  // 127.0.0.0/8 or ::1

    bool operator==(const PeerKey& other) const { return v6 == other.v6 && bytes == other.bytes; }
    // "192.0.2.7" or "2001:db8:1:2::/64", for the log.
    std::string text() const;
};

PeerKey peerKeyOf(const boost::asio::ip::address& address);

struct PeerKeyHash {
    std::size_t operator()(const PeerKey& key) const noexcept;
};

}  // namespace cloudd::server
