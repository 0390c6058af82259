#pragma once
// The records the store hands out. Plain values; safe to copy between threads.

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace cloudd::store {

struct Game {
    std::int64_t id = 0;
    std::string guid;  // lower case, with dashes
    std::vector<std::uint8_t> certificate;
};

struct Account {
    std::int64_t id = 0;
    std::int64_t gameId = 0;
    std::uint32_t poid = 0;  // the player's private channel
    std::string userId;      // normalised
    std::string verifier;    // never leaves the backend
    std::string email;
    std::string nickname;
    bool quick = false;  // a generated account not yet upgraded
    bool active = true;
};

struct Session {
    std::string ssn;
    std::int64_t gameId = 0;
    std::int64_t accountId = 0;
    std::uint32_t poid = 0;
    std::uint32_t srv = 0;
    std::string accessToken;  // 32 hex digits; a secret
};

using NamedValues = std::vector<std::pair<std::string, std::string>>;

struct ItemClass {
    std::int64_t id = 0;
    std::int64_t gameId = 0;
    std::string iguid;
    std::string name;
    std::string description;
    std::string type;   // text as configured; the client parses it
    std::string price;  // text as configured
    std::string image;
    NamedValues attributes;  // shared by all players, in configured order
    NamedValues defaults;    // copied into each new instance
    bool readOnly = false;   // no account writes or deletes its instances
    // The defaults name the stores; each account's instance holds its own store's key
    // (merchants) and kNoStoreKey for every other store. Always read-only.
    bool storeKeys = false;
};

// What a store-key instance holds for a store that is not the account's own. The client
// compares a typed key with each value exactly, so this must be nothing a player can
// type: its tabs are refused by the key field (which takes no control characters), and
// the seed refuses keys that are empty or hold control characters.
inline constexpr std::string_view kNoStoreKey = "no\tkey";

// A store's merchant account and its key (a secret: never logged).
struct Merchant {
    std::int64_t accountId = 0;
    std::string store;  // the store's full name, one of the store-key class's defaults
    std::string key;
};

// What bringing the store-key instances in line with the merchants changed.
struct StoreKeyRepair {
    int playerInstances = 0;    // rewritten to store names only
    int merchantInstances = 0;  // rewritten to the merchant's own key
};

struct Attribute {
    std::string name;
    std::string value;
    std::string stamp;  // time of the last write
};

struct ItemInstance {
    std::int64_t itemId = 0;
    std::string iguid;
    std::string name;
    std::string expire;
    std::vector<Attribute> attributes;  // in order of first write
};

}  // namespace cloudd::store
