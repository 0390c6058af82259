/*
 * Binds each field of a prize to its name in the data files, including the nested branch list,
 * whose entries are prizes described by this same function.
 */
#include "game/prizes/prize_item.h"

#include "platform/engine/data/fields.h"

namespace game {

void PrizeItem::describe(data::Fields<PrizeItem>& f) {
    f("storeName", &PrizeItem::storeName)("prizeString", &PrizeItem::prizeString)(
        "抽獎機率", &PrizeItem::抽獎機率)("Bake抽獎機率", &PrizeItem::Bake抽獎機率)(
        "數量", &PrizeItem::數量)("Quantity", &PrizeItem::Quantity)("已售完", &PrizeItem::已售完)(
        "胡蘿蔔", &PrizeItem::胡蘿蔔)("xp", &PrizeItem::xp)("體力", &PrizeItem::體力)(
        "is體力", &PrizeItem::is體力)("isXp", &PrizeItem::isXp)("is胡蘿蔔", &PrizeItem::is胡蘿蔔)(
        "分店獎品", &PrizeItem::分店獎品);
}

}  // namespace game
