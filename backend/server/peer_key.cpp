/*
 * Reduces an address to the eight bytes and the family flag that per-peer counting compares, and
 * turns such a key back into text. Unused bytes stay zero, so equal peers give equal keys.
 */
#include "backend/server/peer_key.h"

#include <algorithm>
#include <boost/asio/ip/address_v6.hpp>
#include <cstring>

namespace cloudd::server {

namespace ip = boost::asio::ip;

PeerKey peerKeyOf(const ip::address& address) {
    PeerKey key;
    ip::address plain = address;
    // Unwrapping comes first, because the loopback and family tests below would otherwise see an
    // IPv6 address.
    if (address.is_v6() && address.to_v6().is_v4_mapped()) {
        plain = ip::make_address_v4(ip::v4_mapped, address.to_v6());
    }
    key.loopback = plain.is_loopback();
    if (plain.is_v4()) {
        const auto bytes = plain.to_v4().to_bytes();
        std::copy(bytes.begin(), bytes.end(), key.bytes.begin());
    } else {
        key.v6 = true;
        const auto bytes = plain.to_v6().to_bytes();
        std::copy(bytes.begin(), bytes.begin() + 8, key.bytes.begin());
    }
    return key;
}

std::string PeerKey::text() const {
    if (!v6) {
        return ip::address_v4(ip::address_v4::bytes_type{bytes[0], bytes[1], bytes[2], bytes[3]})
            .to_string();
    }
    ip::address_v6::bytes_type full{};
    std::copy(bytes.begin(), bytes.end(), full.begin());
    return ip::address_v6(full).to_string() + "/64";
}

std::size_t PeerKeyHash::operator()(const PeerKey& key) const noexcept {
    std::uint64_t value = 0;
    std::memcpy(&value, key.bytes.data(), sizeof value);
    // The family flag is mixed in because equality compares it too; loopback is left out of both.
    return std::hash<std::uint64_t>{}(value * 0x9e3779b97f4a7c15ULL ^ (key.v6 ? 1u : 0u));
}

}  // namespace cloudd::server
