/*
 * Keeps the maps and the sets of changed keys in step: the record and forget calls write both, the
 * restore calls write the maps alone, and takeChanges() hands the keys over. The two device maps
 * mirror each other, so recordDevice() and forgetDevice() drop an old pairing through
 * removeDevice(), which erases both halves. Only keys are noted, so whoever writes the changes has
 * to look up the values at that time.
 */
#include "dp/registry.h"

#include <algorithm>

namespace dp {

void RegistryChanges::merge(const RegistryChanges& later) {
    devices.insert(later.devices.begin(), later.devices.end());
    merchants.insert(later.merchants.begin(), later.merchants.end());
    stock.insert(later.stock.begin(), later.stock.end());
}

void Registry::removeDevice(std::uint32_t poid) {
    const auto it = devices_.find(poid);
    if (it == devices_.end()) {
        return;
    }
    // The user id is read through `it`, so this must come before the erase that invalidates it.
    devicesByUser_.erase(it->second);
    devices_.erase(it);
    changes_.devices.insert(poid);
}

void Registry::recordDevice(std::uint32_t poid, const std::string& userid) {
    if (const auto it = devices_.find(poid); it != devices_.end() && it->second == userid) {
        return;
    }
    // Both old partners have to go. With 4-bob and 5-rob known, recording 4 with rob removes 5 and
    // then 4, stores 4-rob, and leaves 4 and 5 both noted as changed.
    if (const auto other = devicesByUser_.find(userid); other != devicesByUser_.end()) {
        removeDevice(other->second);
    }
    removeDevice(poid);
    devices_[poid] = userid;
    devicesByUser_[userid] = poid;
    changes_.devices.insert(poid);
}

std::optional<std::uint32_t> Registry::forgetDevice(const std::string& userid) {
    const auto found = deviceOf(userid);
    if (!found) {
        return std::nullopt;
    }
    removeDevice(*found);
    for (auto it = merchants_.begin(); it != merchants_.end();) {
        if (it->second == *found) {
            changes_.merchants.insert(it->first);
            it = merchants_.erase(it);
        } else {
            ++it;
        }
    }
    return found;
}

void Registry::recordMerchant(const std::string& store, std::uint32_t poid) {
    // try_emplace keeps an existing value, so a known store with the same player id returns
    // without a note, while a new store is noted even though its value already equals `poid`.
    auto [it, inserted] = merchants_.try_emplace(store, poid);
    if (!inserted && it->second == poid) {
        return;
    }
    it->second = poid;
    changes_.merchants.insert(store);
}

void Registry::recordStock(const StockState& state) {
    StockKey key{state.store, state.prize};
    auto [it, inserted] = stock_.try_emplace(key, state.status);
    if (!inserted && it->second == state.status) {
        return;
    }
    it->second = state.status;
    changes_.stock.insert(std::move(key));
}

void Registry::restoreDevice(std::uint32_t poid, const std::string& userid) {
    devices_[poid] = userid;
    devicesByUser_[userid] = poid;
}

void Registry::restoreMerchant(const std::string& store, std::uint32_t poid) {
    merchants_[store] = poid;
}

void Registry::restoreStock(const StockState& state) {
    stock_[{state.store, state.prize}] = state.status;
}

std::vector<std::uint32_t> Registry::knownPlayers() const {
    std::vector<std::uint32_t> players;
    players.reserve(devices_.size() + merchants_.size());
    for (const auto& [poid, userid] : devices_) {
        players.push_back(poid);
    }
    for (const auto& [store, poid] : merchants_) {
        players.push_back(poid);
    }
    // A player who is both a device and a merchant is in the list twice here; unique() drops just
    // adjacent repeats, hence the sort first.
    std::sort(players.begin(), players.end());
    players.erase(std::unique(players.begin(), players.end()), players.end());
    return players;
}

std::optional<std::uint32_t> Registry::deviceOf(const std::string& userid) const {
    const auto it = devicesByUser_.find(userid);
    if (it == devicesByUser_.end()) {
        return std::nullopt;
    }
    return it->second;
}

RegistryChanges Registry::takeChanges() {
    return std::exchange(changes_, {});
}

}  // namespace dp
