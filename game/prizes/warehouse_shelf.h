#pragma once
// The warehouse in its first form: one row per prize of the bag (its name and count) with
// a button for each shop of its store's family (DataBase.店家名稱 by the head of the name:
// the head store and its branches); a shop that reported the prize sold out says so and
// takes no tap, and one whose merchant device was never announced says it is not online. A tap
// opens the waiting window for that prize and shop, or the DP notice while the DP is not available.
// The rows follow the bag as it changes.
//
// The row and button templates are data; a row is named after its prize and holds its
// buttons in "Shops", each named after its shop, so a script taps
// "Canvas/Shelf/Rows/拿鐵兌換券/Shops/胡蘿蔔咖啡_台北店". The full warehouse (the rows
// built once, the redemption-place panel with its drop-down list) replaces it. Game thread.

#include <string>
#include <vector>

#include "platform/engine/component.h"
#include "platform/engine/data/fields_fwd.h"
#include "platform/engine/object_template.h"
#include "platform/engine/ref.h"

namespace platform::engine {
class GameObject;
}
namespace platform::engine::ui {
class Text;
}

namespace game {

namespace data = platform::engine::data;
class DataBase;
class 等待兌換視窗;

class WarehouseShelf : public platform::engine::Component {
  public:
    platform::engine::Ref<platform::engine::GameObject> rows;  // parent of the rows
    platform::engine::ObjectTemplate rowTemplate;   // "Label" (Text) and "Shops" children
    platform::engine::ObjectTemplate shopTemplate;  // a Button with a "Label" (Text) child
    float rowHeight = 76;                           // canvas units from one row to the next
    float shopWidth = 214;                          // canvas units from one button to the next
    platform::engine::Ref<platform::engine::GameObject> emptyNotice;  // shown for an empty bag
    platform::engine::Ref<等待兌換視窗> window;
    platform::engine::Ref<platform::engine::ui::Text> dpStatus;
    int backScene = 1;

    // The shops a prize of `store` is redeemed at, in the catalog's order.
    static std::vector<std::string> shopsOf(const DataBase& catalog, const std::string& store);
    // Whether `shop` reported `prize` sold out.
    static bool soldOutAt(const DataBase& catalog, const std::string& prize,
                          const std::string& shop);

    void openShop(const std::string& prize, const std::string& shop);
    void Back();  // control

    static void describe(data::Fields<WarehouseShelf>& f);

  protected:
    void onUpdate() override;

  private:
    // What the rows show, to rebuild them only when it changes.
    std::string contents() const;
    void rebuild();

    std::string shown_ = "\x01";  // nothing built yet
    std::vector<platform::engine::Ref<platform::engine::GameObject>> built_;
};

}  // namespace game
