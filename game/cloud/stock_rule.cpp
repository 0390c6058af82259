/*
 * Applies one stock message to the catalog: it finds the prize by name, then marks either the
 * shared prize or the matching branch entries, depending on whether the store keeps its own stock.
 */
#include "game/cloud/stock_rule.h"

#include "game/cloud/redemption_protocol.h"
#include "game/prizes/data_base.h"
#include "game/prizes/prize_item.h"

namespace game {

bool applyStockState(DataBase& catalog, const StockState& state) {
    const auto found = catalog.獎品字典.find(state.prize);
    if (found == catalog.獎品字典.end() || !found->second) {
        return false;
    }
    PrizeItem& prize = *found->second;
    const bool soldOut = state.status == StockStatus::soldOut;
    if (!catalog.分店店名字典.contains(state.store)) {
        prize.已售完 = soldOut;
        // With a loaded weight of 12.5, sold out gives 0 and redeemable gives 12.5 again.
        prize.抽獎機率 = soldOut ? 0 : prize.Bake抽獎機率;
        return true;
    }
    for (const auto& branch : catalog.分店獎品) {
        if (!branch || branch->storeName != state.store) {
            continue;
        }
        for (const auto& entry : branch->分店獎品) {
            if (!entry || entry->prizeString != state.prize) {
                continue;
            }
            entry->已售完 = soldOut;
            if (soldOut) {
                prize.抽獎機率 = 0;
            }
        }
    }
    // True even if no branch entry matched; it reports only that the prize is known.
    return true;
}

}  // namespace game
