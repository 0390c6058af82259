#pragma once
// One action of a session as read from standard input: its name and its arguments.
// The last argument of an action takes the rest of the line, spaces included, so that
// message texts and attribute values need no quoting.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace cloudctl {

struct ActionLine {
    std::string name;
    std::vector<std::string> arguments;
};

// The number of arguments `name` takes, or std::nullopt for an unknown action.
std::optional<std::size_t> argumentCount(std::string_view name);

// The action of `line`: the first word, then the arguments split at runs of spaces or
// tabs, the last one taking the rest of the line (a trailing carriage return is
// dropped). std::nullopt for a blank line. The arguments may be fewer than the action
// needs; the caller checks the count.
std::optional<ActionLine> parseActionLine(std::string_view line);

// Splits "a,b,c" at every comma (an empty text gives one empty part).
std::vector<std::string> splitCommas(std::string_view text);

}  // namespace cloudctl
