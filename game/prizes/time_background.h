#pragma once
// One battle background set (a configured record): two layers behind the lane and the
// ground strip under it. The catalog holds one per time of day.

#include "platform/engine/data/fields_fwd.h"

namespace game {

namespace data = platform::engine::data;

struct TimeBackGround {
    data::Picture backGround1;  // sky and distance
    data::Picture backGround2;  // the mid-ground, in front of the first
    data::Picture floor;        // the ground strip

    static void describe(data::Fields<TimeBackGround>& f);
};

}  // namespace game
