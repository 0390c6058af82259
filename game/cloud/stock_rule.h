#pragma once
// What a store's stock state does to this device's catalog. A branch whose stock is kept
// per branch (DataBase.分店店名字典) marks only its own entry of the prize sold out or
// back (the prize's weight goes to 0 when sold out; it comes back when the lottery's
// probability table is written); any other store marks the catalog's prize and sets its
// weight to 0 or back to the weight loaded. A prize the catalog does not hold changes
// nothing at all.
//
// Game thread.

namespace game {

class DataBase;
struct StockState;

// True when the state named a prize of the catalog.
bool applyStockState(DataBase& catalog, const StockState& state);

}  // namespace game
