#pragma once
// The player record: one instance of the player-record item class per account, one
// attribute per progression value as decimal text ("Level", "XP", "胡蘿蔔",
// "CurrentStamina", and each unit's Name for its level). Loaded after every login
// (created on first play, which also shows both tutorials again); the loaded values
// replace the live ones and run the stamina catch-up for the time away. A value that is
// no decimal int32 is skipped and the rest of the record still loads. Saves write one
// attribute and are only logged when they fail.
//
// Game thread.

#include <cstdint>
#include <string>

#include "game/cloud/account_instance.h"

namespace platform {
class Value;
}

namespace game {

class Dunvel;

class PlayerRecord {
  public:
    explicit PlayerRecord(Dunvel& owner) : owner_(owner) {}

    void load();
    void onLoaded(std::int32_t code, const platform::Value& data);
    void create();
    void onCreated(std::int32_t code);
    void save(const std::string& name, const std::string& value);
    void onSaved(std::int32_t code, const std::string& token);
    void erase();
    void onErased(std::int32_t code, const std::string& token);

  private:
    void apply(const std::string& name, const std::string& value);

    Dunvel& owner_;
    AccountInstance instance_{"player record"};
};

}  // namespace game
