#pragma once
// The caller's own value that a service call carries through and hands back
// unchanged with its result.

#include <any>

namespace platform {

using Token = std::any;

}  // namespace platform
