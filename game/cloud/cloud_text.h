#pragma once
// The texts the cloud record, the prize inventory and the messages are made of: fields
// joined by "@", decimal int32 values, weights, and the version as this build prints
// it. Pure functions; any thread.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace game {

// Every field between "@" separators ("a@@b" gives "a", "", "b"; "" gives one "").
std::vector<std::string> splitAt(std::string_view text, char separator = '@');

// A decimal int32: an optional "-" and digits, nothing else; nullopt otherwise (also on
// overflow).
std::optional<std::int32_t> parseInt32(std::string_view text);
// A finite decimal number such as "12.5"; nullopt otherwise.
std::optional<float> parseWeight(std::string_view text);

// The general numeric form with at most 7 significant digits: "1.2" for 1.2, "2" for 2.
std::string versionText(float version);

}  // namespace game
