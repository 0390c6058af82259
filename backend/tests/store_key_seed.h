#pragma once
// The shipped seed's stores and merchants as the store-key tests need them, the seed
// as it stood before merchants existed (the keys as defaults every new instance got),
// and the device's key login written out from the client's rule.

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace cloudd::testing {

inline constexpr const char* kKeyClass = "d15dd11b-1472-4cd6-bde9-0391b3403ad6";
inline constexpr const char* kProbabilityClass = "5d5a9c05-4879-48cd-9fcd-0eec9407afea";

struct SeedMerchantEntry {
    std::string userId;
    std::string password;
    std::string store;
    std::string key;
};

inline nlohmann::ordered_json readSeedJson(const std::filesystem::path& seedFile) {
    std::ifstream in(seedFile);
    return nlohmann::ordered_json::parse(in);
}

// The stores of the store-key class, in the class's order.
inline std::vector<std::string> seedStores(const std::filesystem::path& seedFile) {
    const nlohmann::ordered_json seed = readSeedJson(seedFile);
    std::vector<std::string> stores;
    for (const auto& itemClass : seed.at("games").at(0).at("itemClasses")) {
        if (itemClass.value("storeKeys", false)) {
            for (const auto& [store, value] : itemClass.at("defaults").items())
                stores.push_back(store);
        }
    }
    if (stores.empty())
        throw std::runtime_error("no store-key class in " + seedFile.string());
    return stores;
}

inline std::vector<SeedMerchantEntry> seedMerchants(const std::filesystem::path& seedFile) {
    const nlohmann::ordered_json seed = readSeedJson(seedFile);
    std::vector<SeedMerchantEntry> out;
    for (const auto& m : seed.at("games").at(0).at("merchants")) {
        out.push_back({m.at("userid").get<std::string>(), m.at("password").get<std::string>(),
                       m.at("store").get<std::string>(), m.at("key").get<std::string>()});
    }
    return out;
}

// The seed before merchants: no merchant accounts, no read-only marks, and the store
// keys as the defaults of the store-key class, so every new instance got them all.
inline std::string seedWithKeysAsDefaults(const std::filesystem::path& seedFile) {
    nlohmann::ordered_json seed = readSeedJson(seedFile);
    auto& game = seed.at("games").at(0);
    nlohmann::ordered_json keys = nlohmann::ordered_json::object();
    for (const auto& m : game.at("merchants"))
        keys[m.at("store").get<std::string>()] = m.at("key");
    for (auto& itemClass : game.at("itemClasses")) {
        if (itemClass.value("storeKeys", false))
            itemClass["defaults"] = keys;
        itemClass.erase("storeKeys");
        itemClass.erase("readOnly");
    }
    game.erase("merchants");
    return seed.dump(2);
}

// The device's key login: the first store, in the instance's order, whose value equals
// the typed key exactly.
inline std::optional<std::string> keyLogin(
    const std::vector<std::pair<std::string, std::string>>& storesAndValues,
    const std::string& typed) {
    for (const auto& [store, value] : storesAndValues) {
        if (value == typed)
            return store;
    }
    return std::nullopt;
}

// What the key field keeps of a text typed or pasted into it: it takes no control
// characters (platform/engine/ui/input_field.cpp, pinned by its tests).
inline std::string typedIntoKeyField(const std::string& text) {
    std::string kept;
    for (char c : text) {
        if (static_cast<unsigned char>(c) >= 0x20)
            kept.push_back(c);
    }
    return kept;
}

}  // namespace cloudd::testing
