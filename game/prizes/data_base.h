#pragma once
// The game's catalog: the one live instance, made in the start-up scene and kept across
// scene loads. The game configures the unit kinds, enemy kinds, pictures, background
// sets, mascots and branches; the cloud fills the prizes, store names and merchant
// devices after login. The lists that the cloud fills are only ever appended to.
//
// At start-up it builds the unit dictionary by Name and the branch name set. Unit names
// and branch names are unique, and each branch name has its branch entry at the same
// index: data that breaks this fails the scene load with an error naming the entry.
//
// Game thread: every member.

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "game/prizes/time_background.h"
#include "platform/engine/component.h"
#include "platform/engine/data/fields_fwd.h"

namespace platform::engine::data {
class ReadContext;
}

namespace game {

namespace data = platform::engine::data;
struct CharacterItem;
struct PrizeItem;

class DataBase : public platform::engine::Component {
  public:
    static inline DataBase* instance = nullptr;  // the single live instance

    // Prize item template: copied for every prize from the cloud and for a draw that
    // found nothing.
    std::shared_ptr<PrizeItem> prizeItemPerfab;
    std::vector<std::shared_ptr<CharacterItem>> characters;  // the player's unit kinds
    std::vector<std::shared_ptr<CharacterItem>> Enemy;       // by GameManager::EnemyNumber
    std::vector<data::Picture> EnemyHouseImage;              // by GameManager::EnemyHouseNumber
    std::vector<std::shared_ptr<PrizeItem>> 獎品庫;          // prize library: the player's prizes
    std::vector<std::shared_ptr<PrizeItem>> 商家獎品庫;      // the logged-in merchant's prizes
    std::vector<TimeBackGround> timeBackGrounds;             // by GameManager::背景編號
    std::vector<data::Picture> 吉祥物;                       // mascots
    std::vector<std::string> 店家名稱;  // store names: every store and branch the cloud knows
    std::map<std::string, std::shared_ptr<CharacterItem>> 角色字典;  // units by Name
    std::map<std::string, std::shared_ptr<PrizeItem>> 獎品字典;      // 獎品庫 by prizeString
    std::map<std::string, std::uint32_t> 廠家;        // vendors: store name -> merchant's poid
    std::map<std::string, std::string> 分店店名字典;  // branch names, each to itself
    std::vector<std::string> 分店店名;                // branches whose stock is kept per branch
    // Entry i holds the prizes of branch 分店店名[i] in its own 分店獎品 list.
    std::vector<std::shared_ptr<PrizeItem>> 分店獎品;

    static void describe(data::Fields<DataBase>& f);
    // Fails the load when a unit or branch name is listed twice, a branch has no entry
    // of its own, or an entry is missing.
    void validateFields(data::ReadContext& context);

  protected:
    void onCreate() override;
    void onStart() override;
    void onDestroy() override;
};

}  // namespace game
