/*
 * Lists the bag's prizes as rows of shop buttons and keeps that list in step with the game data.
 * Each update turns the bag, the sold-out flags and the announced devices into one text, and
 * rebuilds all the rows when that text differs from the last one. shopsOf and soldOutAt serve both
 * the text and the drawing, so the two agree on what a row shows. A tap goes through openShop,
 * which checks the DP before it hands the prize and shop to the waiting window.
 */
#include "game/prizes/warehouse_shelf.h"

#include <fmt/format.h>

#include "game/prizes/data_base.h"
#include "game/prizes/prize_item.h"
#include "game/prizes/redemption_cloud.h"
#include "game/prizes/waiting_window.h"
#include "game/progression/game_manager.h"
#include "platform/engine/data/fields.h"
#include "platform/engine/engine.h"
#include "platform/engine/game_object.h"
#include "platform/engine/ui/button.h"
#include "platform/engine/ui/text.h"
#include "platform/engine/ui/ui_rect.h"

namespace game {
namespace {

using platform::engine::GameObject;

// Takes the text before the first underscore: 胡蘿蔔咖啡_台北店 gives 胡蘿蔔咖啡. With no underscore, find
// returns npos and substr keeps the whole name, so a head store is its own head.
std::string headOf(const std::string& store) {
    return store.substr(0, store.find('_'));
}

void setLabel(GameObject& object, const std::string& text) {
    if (GameObject* label = object.findChild("Label")) {
        if (auto* display = label->getComponent<platform::engine::ui::Text>()) {
            display->setText(text);
        }
    }
}

void moveTo(GameObject& object, float x, float y) {
    if (auto* rect = object.getComponent<platform::engine::ui::UiRect>()) {
        rect->anchoredPosition = {x, y};
    }
}

}  // namespace

void WarehouseShelf::describe(data::Fields<WarehouseShelf>& f) {
    f("rows", &WarehouseShelf::rows)("rowTemplate", &WarehouseShelf::rowTemplate)(
        "shopTemplate", &WarehouseShelf::shopTemplate)("rowHeight", &WarehouseShelf::rowHeight)(
        "shopWidth", &WarehouseShelf::shopWidth)("emptyNotice", &WarehouseShelf::emptyNotice)(
        "window", &WarehouseShelf::window)("dpStatus", &WarehouseShelf::dpStatus)(
        "backScene", &WarehouseShelf::backScene)
        .method("Back", &WarehouseShelf::Back);
}

std::vector<std::string> WarehouseShelf::shopsOf(const DataBase& catalog,
                                                 const std::string& store) {
    std::vector<std::string> shops;
    for (const std::string& name : catalog.店家名稱) {
        // Both sides are reduced to their head, so a prize stored under a branch gets the same
        // family as one stored under the head store.
        if (headOf(name) == headOf(store)) {
            shops.push_back(name);
        }
    }
    return shops;
}

bool WarehouseShelf::soldOutAt(const DataBase& catalog, const std::string& prize,
                               const std::string& shop) {
    // A shop in the branch dictionary is judged by its own prize list alone. The return after the
    // loops keeps it from falling through to the prize's catalog-wide flag, which counts for the
    // other shops.
    if (catalog.分店店名字典.contains(shop)) {
        for (const auto& branch : catalog.分店獎品) {
            if (branch && branch->storeName == shop) {
                for (const auto& entry : branch->分店獎品) {
                    if (entry && entry->prizeString == prize && entry->已售完) {
                        return true;
                    }
                }
            }
        }
        return false;
    }
    const auto found = catalog.獎品字典.find(prize);
    // A prize the catalog does not know, or a null entry, counts as not sold out.
    return found != catalog.獎品字典.end() && found->second && found->second->已售完;
}

// Encodes what the rows draw. Two 拿鐵兌換券 with the head store available and the Taipei branch sold
// out and unannounced give "拿鐵兌換券x2:胡蘿蔔咖啡+胡蘿蔔咖啡_台北店-?;". Whatever else a row comes to show must be
// added here, or a change in it will not cause a rebuild.
std::string WarehouseShelf::contents() const {
    const DataBase* catalog = DataBase::instance;
    const GameManager* manager = GameManager::instance;
    if (catalog == nullptr || manager == nullptr) {
        return {};
    }
    std::string text;
    for (const auto& [name, prize] : manager->獎品背包) {
        if (!prize) {
            continue;
        }
        text += fmt::format("{}x{}:", name, prize->數量);
        for (const std::string& shop : shopsOf(*catalog, prize->storeName)) {
            text += shop + (soldOutAt(*catalog, name, shop) ? "-" : "+") +
                    (catalog->廠家.contains(shop) ? "" : "?");
        }
        text += ";";
    }
    return text;
}

void WarehouseShelf::onUpdate() {
    if (dpStatus) {
        // The connection line is written on each update because contents() does not cover it.
        const RedemptionCloud* cloud = engine().findComponent<RedemptionCloud>(true);
        dpStatus->setText(cloud != nullptr && cloud->dpAvailable()
                              ? "<color=#2E7D32>● 兌換服務連線中</color>"
                              : "<color=#C62828>● 兌換服務未連線</color>");
    }
    // An empty bag gives an empty text, which still differs from the initial shown_, so the first
    // update rebuilds and sets the empty notice.
    if (const std::string now = contents(); now != shown_) {
        shown_ = now;
        rebuild();
    }
}

void WarehouseShelf::rebuild() {
    for (const auto& row : built_) {
        if (GameObject* object = row.get()) {
            object->setName(object->name() + " (gone)");  // its path goes at once
            engine().destroy(*object);
        }
    }
    built_.clear();
    const DataBase* catalog = DataBase::instance;
    const GameManager* manager = GameManager::instance;
    GameObject* parent = rows.get();
    const bool empty = manager == nullptr || manager->獎品背包.empty();
    if (GameObject* notice = emptyNotice.get()) {
        notice->setActive(empty);
    }
    // The old rows are already destroyed and the notice is already set, so returning here leaves a
    // blank list with the right notice.
    if (empty || catalog == nullptr || parent == nullptr) {
        return;
    }
    // Rows go downwards: with a rowHeight of 76 they sit at 0, -76 and -152. A null prize is
    // skipped before the step and leaves no gap.
    float y = 0;
    for (const auto& [name, prize] : manager->獎品背包) {
        if (!prize) {
            continue;
        }
        GameObject& row = engine().instantiate(rowTemplate, {}, parent);
        row.setName(name);
        moveTo(row, 0, y);
        setLabel(row, fmt::format("{}X{}", name, prize->數量));
        built_.emplace_back(&row);
        GameObject* shops = row.findChild("Shops");
        // The family's size places the first button: with a shopWidth of 214, three shops start at
        // -428 and continue at -214 and 0. An empty family is handled apart because size() - 1 is
        // unsigned and would wrap to a huge number.
        const auto family = shopsOf(*catalog, prize->storeName);
        // Right-aligned, in the catalog's order from left to right.
        float x = -shopWidth * static_cast<float>(family.empty() ? 0 : family.size() - 1);
        for (const std::string& shop : family) {
            GameObject& button =
                engine().instantiate(shopTemplate, {}, shops != nullptr ? shops : &row);
            button.setName(shop);
            moveTo(button, x, 0);
            x += shopWidth;
            // Sold out takes precedence over not online when both hold.
            const bool soldOut = soldOutAt(*catalog, name, shop);
            // A shop whose device was never announced gets nobody to answer.
            const char* status = soldOut                         ? "售完"
                                 : !catalog->廠家.contains(shop) ? "未上線"
                                                                 : nullptr;
            setLabel(button, status != nullptr ? shop + "\n<size=15>" + status + "</size>" : shop);
            if (auto* control = button.getComponent<platform::engine::ui::Button>()) {
                // Only sold out blocks the tap; a shop that is not online can still be chosen.
                control->interactable = !soldOut;
                // The handler holds a Ref and checks it at the tap, so it does nothing once the
                // shelf is gone. The prize and shop names are captured by value because the
                // handler outlives this loop.
                control->onClick
                    .attach([self = platform::engine::Ref<WarehouseShelf>(this), prizeName = name,
                             shop] {
                        if (WarehouseShelf* live = self.get()) {
                            live->openShop(prizeName, shop);
                        }
                    })
                    .release();
            }
        }
        y -= rowHeight;
    }
}

// Availability is checked at the tap, since it may have changed after the button was built. With
// no RedemptionCloud the tap does nothing, not even show the notice.
void WarehouseShelf::openShop(const std::string& prize, const std::string& shop) {
    RedemptionCloud* cloud = engine().findComponent<RedemptionCloud>(true);
    if (cloud == nullptr || !cloud->dpAvailable()) {
        if (cloud != nullptr) {
            cloud->showDpNotice();
        }
        return;
    }
    if (等待兌換視窗* open = window.get()) {
        open->open(prize, shop);
    }
}

void WarehouseShelf::Back() {
    engine().loadScene(backScene);
}

}  // namespace game
