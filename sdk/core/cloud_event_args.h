#pragma once
// The argument record of the messaging client's reports: a state change (code = the
// new state, extCode = its extra code), a subscription feedback (code 0 or 1, desc
// "OK" or "Fail", obj = the channel node) and an incoming channel message (code =
// the sender's delay in milliseconds, desc = the text, obj = the channel node).
// Plain data; copy it freely.

#include <any>
#include <cstdint>
#include <string>

namespace cloud {

struct CloudEventArgs {
    std::int32_t code = 0;
    std::int32_t extCode = 0;
    std::string desc;
    std::any obj;
};

}  // namespace cloud
