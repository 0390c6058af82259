/*
 * Registers the panel's three displays and the panel object by name; it adds no behaviour.
 */
#include "game/prizes/trade_relay.h"

#include "platform/engine/data/fields.h"
#include "platform/engine/game_object.h"
#include "platform/engine/ui/text.h"

namespace game {

void 交易傳遞::describe(data::Fields<交易傳遞>& f) {
    f("帳號", &交易傳遞::帳號)("內容", &交易傳遞::內容)("交易panel", &交易傳遞::交易panel)(
        "notice", &交易傳遞::notice);
}

}  // namespace game
