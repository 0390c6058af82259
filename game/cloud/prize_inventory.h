#pragma once
// The prize inventory: one instance of the prize-inventory item class per account, one
// attribute per prize valued "數量@Quantity@storeName", from which the catalog's
// physical prizes are built at login (the bag holds those the player has); then the
// shared probability class gives each prize its draw weight, and the DP may be asked
// for. Entries that cannot be read (fewer than three fields, a count that is no decimal
// int32, a weight that is no number) are skipped and the rest still loads.
//
// A second login in the same run loads the inventory again while the catalog holds the
// first one's prizes. The new load replaces them: a prize of the same name keeps its
// record object, refreshed from the template and the new value, so everything holding
// it sees the new counts; prizes the new account lacks leave the catalog, the
// dictionary and the bag; the bag then holds exactly the prizes the new account has.
//
// Game thread.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "game/cloud/account_instance.h"

namespace platform {
class Value;
}

namespace game {

class DataBase;
class Dunvel;
class GameManager;
struct PrizeItem;

class PrizeInventory {
  public:
    explicit PrizeInventory(Dunvel& owner) : owner_(owner) {}

    void load();
    void onLoaded(std::int32_t code, const platform::Value& data);
    void create();
    void onCreated(std::int32_t code);
    void loadProbabilities();
    void onProbabilities(std::int32_t code, const platform::Value& data);
    void save(const std::vector<std::string>& names, const std::vector<std::string>& values);
    void onSaved(std::int32_t code, const std::string& token);
    void erase();
    void onErased(std::int32_t code, const std::string& token);
    // Saves under way, and whether the last one that ended failed.
    int savesPending() const { return savesPending_; }
    bool lastSaveFailed() const { return lastSaveFailed_; }

  private:
    Dunvel& owner_;
    AccountInstance instance_{"prize inventory"};
    int savesPending_ = 0;
    bool lastSaveFailed_ = false;
};

// An inventory attribute's value: "數量@Quantity@storeName".
std::string inventoryValue(std::int32_t count, std::int32_t stock, std::string_view store);

// The prize read from one inventory attribute, made from the catalog's template;
// nullptr when the value cannot be read.
std::shared_ptr<PrizeItem> readPrize(const std::string& name, const std::string& value,
                                     const std::shared_ptr<PrizeItem>& prizeTemplate);

// Puts a load's prizes into the catalog and the bag (the replacement described above).
void replaceLoadedPrizes(DataBase& catalog, GameManager* manager,
                         const std::vector<std::shared_ptr<PrizeItem>>& loaded);

}  // namespace game
