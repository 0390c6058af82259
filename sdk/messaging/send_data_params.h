#pragma once
// One queued send of the messaging client: the target channel, the text and the
// packet command (32 for a channel message, 48 for a close-time message). Plain data.

#include <cstdint>
#include <string>

namespace cloud {

struct _SendDataParams_ {
    std::uint32_t channel = 0;
    std::string message;
    std::int32_t cmd = 0;
};

}  // namespace cloud
