// What a store's stock state does to a device's catalog: a branch kept per branch marks
// only its own entry, any other store the catalog's prize and its weight, and a prize
// the catalog does not hold changes nothing.

#include "game/cloud/stock_rule.h"

#include <gtest/gtest.h>

#include "game/cloud/redemption_protocol.h"
#include "game/prizes/data_base.h"
#include "game/prizes/prize_item.h"

namespace game {
namespace {

struct Catalog {
    DataBase catalog;

    Catalog() {
        for (const auto& [name, weight] : {std::pair{"拿鐵兌換券", 12.5f}, {"書籤", 20.0f}}) {
            auto prize = std::make_shared<PrizeItem>();
            prize->prizeString = name;
            prize->Bake抽獎機率 = prize->抽獎機率 = weight;
            catalog.獎品字典[name] = prize;
        }
        for (const char* store : {"胡蘿蔔咖啡_台北店", "胡蘿蔔咖啡_台中店"}) {
            auto entry = std::make_shared<PrizeItem>();
            entry->storeName = store;
            auto item = std::make_shared<PrizeItem>();
            item->storeName = store;
            item->prizeString = "拿鐵兌換券";
            entry->分店獎品.push_back(item);
            catalog.分店獎品.push_back(entry);
            catalog.分店店名字典[store] = store;
        }
    }
    PrizeItem& prize(const std::string& name) { return *catalog.獎品字典.at(name); }
    PrizeItem& branchEntry(std::size_t branch) { return *catalog.分店獎品[branch]->分店獎品[0]; }
};

TEST(StockRule, ABranchMarksOnlyItsOwnEntryAndASoldOutOneZeroesTheWeight) {
    Catalog c;
    EXPECT_TRUE(
        applyStockState(c.catalog, {"拿鐵兌換券", StockStatus::soldOut, "胡蘿蔔咖啡_台北店"}));
    EXPECT_TRUE(c.branchEntry(0).已售完);
    EXPECT_FALSE(c.branchEntry(1).已售完) << "the other branch still has it";
    EXPECT_FALSE(c.prize("拿鐵兌換券").已售完);
    EXPECT_EQ(c.prize("拿鐵兌換券").抽獎機率, 0);

    // Back in stock: the entry only; the weight returns when the lottery writes its table.
    applyStockState(c.catalog, {"拿鐵兌換券", StockStatus::redeemable, "胡蘿蔔咖啡_台北店"});
    EXPECT_FALSE(c.branchEntry(0).已售完);
    EXPECT_EQ(c.prize("拿鐵兌換券").抽獎機率, 0);
}

TEST(StockRule, AnyOtherStoreMarksTheCatalogsPrizeAndRestoresItsWeight) {
    Catalog c;
    applyStockState(c.catalog, {"書籤", StockStatus::soldOut, "河岸書店"});
    EXPECT_TRUE(c.prize("書籤").已售完);
    EXPECT_EQ(c.prize("書籤").抽獎機率, 0);
    applyStockState(c.catalog, {"書籤", StockStatus::redeemable, "河岸書店"});
    EXPECT_FALSE(c.prize("書籤").已售完);
    EXPECT_EQ(c.prize("書籤").抽獎機率, 20.0f);
}

TEST(StockRule, APrizeTheCatalogDoesNotHoldChangesNothing) {
    Catalog c;
    c.catalog.分店獎品[0]->分店獎品[0]->prizeString = "司康兌換券";  // a branch lists it
    EXPECT_FALSE(
        applyStockState(c.catalog, {"司康兌換券", StockStatus::soldOut, "胡蘿蔔咖啡_台北店"}));
    EXPECT_FALSE(c.branchEntry(0).已售完);
    EXPECT_FALSE(applyStockState(c.catalog, {"金條", StockStatus::soldOut, "河岸書店"}));
    EXPECT_EQ(c.catalog.獎品字典.size(), 2u) << "no entry made for it";
}

}  // namespace
}  // namespace game
