#pragma once
// The store-key login: the account's store-key instance is read (made on first use) and
// the key typed (Dunvel.金鑰) is compared with each store's value in the instance's order;
// the first store it equals makes this device that store's merchant device
// (MerchantRedemption). The backend gives a player's instance the store names only, and
// a store's merchant account its own store's key, so only that account's device can
// match. An empty key matches nothing. The key never reaches a log.
//
// Game thread.

#include <cstdint>

#include "game/cloud/account_instance.h"

namespace platform {
class Value;
}

namespace game {

class Dunvel;

class MerchantKeyLogin {
  public:
    // How the last key login ended, for the key screen.
    enum class Outcome { none, running, matched, noMatch, failed };

    explicit MerchantKeyLogin(Dunvel& owner) : owner_(owner) {}

    void start();
    void onLoaded(std::int32_t code, const platform::Value& data);
    void create();
    void onCreated(std::int32_t code);

    Outcome outcome() const { return outcome_; }
    void reset() { outcome_ = Outcome::none; }

  private:
    void end(Outcome outcome);

    Dunvel& owner_;
    Outcome outcome_ = Outcome::none;
    AccountInstance instance_{"store-key instance (key login)"};
};

}  // namespace game
