#pragma once
// The completion callbacks of every service call. Each call answers exactly once, on
// the game thread, with an int32 code (0 = success) and the caller's token handed
// back unchanged.

#include <any>
#include <cstdint>
#include <functional>

#include "platform/value/token.h"

namespace cloud {

using OnCallCompletion = std::function<void(std::int32_t code, platform::Token token)>;
using OnCallCompletionWithData =
    std::function<void(std::int32_t code, std::any data, platform::Token token)>;

}  // namespace cloud
