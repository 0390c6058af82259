#pragma once
// What the redemption state machines do beyond their own state: messages to a player id
// and on the shared scene, and writes of prize-inventory attributes. Dunvel sends over
// its connection and scene and saves through its prize inventory; tests record.
//
// Game thread.

#include <cstdint>
#include <string>
#include <vector>

namespace game {

class RedemptionPorts {
  public:
    virtual ~RedemptionPorts() = default;
    virtual void sendPrivate(std::uint32_t poid, const std::string& text) = 0;
    virtual void sendScene(const std::string& text) = 0;
    // Attribute values "數量@Quantity@storeName" of the account's prize inventory.
    virtual void savePrizes(const std::vector<std::string>& names,
                            const std::vector<std::string>& values) = 0;
};

}  // namespace game
