#pragma once
// What the DP knows: the devices that asked for it (player id and user id), the merchant
// device of each store, and the latest stock state of each store's prizes. Every change
// is also noted as a changed key, which the durable store takes after each turn and
// writes in one transaction.
//
// Game thread only.

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "dp/protocol.h"

namespace dp {

using StockKey = std::pair<std::string, std::string>;  // (store, prize)

// The keys changed since the last take; a key names its current value or, when the
// registry no longer has it, its removal.
struct RegistryChanges {
    std::set<std::uint32_t> devices;  // by player id
    std::set<std::string> merchants;  // by store
    std::set<StockKey> stock;

    bool empty() const { return devices.empty() && merchants.empty() && stock.empty(); }
    // Adds the keys of `later` (changes not yet written, kept for the next write).
    void merge(const RegistryChanges& later);
};

class Registry {
  public:
    // A device that asked: a player id has one user id and a user id one player id, so
    // either one seen again with another partner replaces the old pairing.
    void recordDevice(std::uint32_t poid, const std::string& userid);
    // Forgets the device of `userid` and the stores its merchant device served; returns
    // its player id, or std::nullopt when no device has that user id. The stock states
    // stay: they describe the store, not the device.
    std::optional<std::uint32_t> forgetDevice(const std::string& userid);

    void recordMerchant(const std::string& store, std::uint32_t poid);
    void recordStock(const StockState& state);

    // Loading from the durable store, whose content already pairs each player id with one
    // user id: no changes are noted.
    void restoreDevice(std::uint32_t poid, const std::string& userid);
    void restoreMerchant(const std::string& store, std::uint32_t poid);
    void restoreStock(const StockState& state);

    const std::map<std::uint32_t, std::string>& devices() const { return devices_; }
    const std::map<std::string, std::uint32_t>& merchants() const { return merchants_; }
    const std::map<StockKey, StockStatus>& stock() const { return stock_; }

    // Every player id the DP should tell it is back: the devices and the merchant devices
    // (one of those may be known by its "商家登入" alone), in increasing order.
    std::vector<std::uint32_t> knownPlayers() const;

    std::optional<std::uint32_t> deviceOf(const std::string& userid) const;

    // The changes since the last call; the registry starts over with none.
    RegistryChanges takeChanges();
    bool hasChanges() const { return !changes_.empty(); }

  private:
    void removeDevice(std::uint32_t poid);

    std::map<std::uint32_t, std::string> devices_;        // player id -> user id
    std::map<std::string, std::uint32_t> devicesByUser_;  // user id -> player id
    std::map<std::string, std::uint32_t> merchants_;      // store -> player id
    std::map<StockKey, StockStatus> stock_;
    RegistryChanges changes_;
};

}  // namespace dp
