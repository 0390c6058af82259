/*
 * Registers the record's three pictures by name, so that data can fill each one.
 */
#include "game/prizes/time_background.h"

#include "platform/engine/data/fields.h"

namespace game {

void TimeBackGround::describe(data::Fields<TimeBackGround>& f) {
    f("backGround1", &TimeBackGround::backGround1)("backGround2", &TimeBackGround::backGround2)(
        "floor", &TimeBackGround::floor);
}

}  // namespace game
