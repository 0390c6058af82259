#pragma once
// The dynamic values the SDK's calls hand back, as JSON: absent is null, texts and
// numbers stay what they are, tables become objects with the same keys, lists arrays.

#include <any>
#include <nlohmann/json.hpp>

#include "platform/value/value.h"

namespace cloudctl {

nlohmann::ordered_json toJson(const platform::Value& value);
// The platform::Value inside a call's data, or null when it holds something else.
nlohmann::ordered_json toJson(const std::any& data);

}  // namespace cloudctl
