#pragma once
// The records the store hands out. Plain values; safe to copy between threads.

#include <cstdint>
#include <string>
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
