/*
 * Breaks one line of session input into an action name and its arguments. The parser takes the
 * first word, looks up in the action table how many arguments that name has, and splits the rest
 * accordingly, so an action missing from the table comes back with its name and no arguments.
 */
#include "tools/cloudctl/action_line.h"

#include <array>
#include <utility>

namespace cloudctl {

namespace {

// The size is written out: a row added needs it raised, and a size left too large would add a row
// with an empty name.
constexpr std::array<std::pair<std::string_view, std::size_t>, 15> kActions{{
    {"send", 2},
    {"close-msg", 2},
    {"enter-scene", 1},
    {"scene-send", 1},
    {"scene-close-msg", 1},
    {"item-get", 1},
    {"item-class", 1},
    {"item-new", 1},
    {"item-set", 4},
    {"item-set-many", 4},
    {"item-delete", 2},
    {"upgrade", 3},
    {"wait", 1},
    {"quit", 0},
    {"help", 0},
}};

bool isBlank(char c) {
    return c == ' ' || c == '\t';
}

std::size_t skipBlanks(std::string_view text, std::size_t at) {
    while (at < text.size() && isBlank(text[at])) {
        ++at;
    }
    return at;
}

}  // namespace

std::optional<std::size_t> argumentCount(std::string_view name) {
    for (const auto& [action, count] : kActions) {
        if (action == name) {
            return count;
        }
    }
    return std::nullopt;
}

std::optional<ActionLine> parseActionLine(std::string_view line) {
    if (!line.empty() && line.back() == '\r') {
        line.remove_suffix(1);
    }
    std::size_t at = skipBlanks(line, 0);
    if (at == line.size()) {
        return std::nullopt;
    }
    ActionLine action;
    std::size_t end = at;
    while (end < line.size() && !isBlank(line[end])) {
        ++end;
    }
    action.name = std::string(line.substr(at, end - at));
    const std::size_t wanted = argumentCount(action.name).value_or(0);
    at = skipBlanks(line, end);
    while (at < line.size() && action.arguments.size() < wanted) {
        // The last argument keeps inner and trailing blanks. With "send 42 hello  big world" two
        // are wanted: the first pass stores "42", the second stores "hello  big world" whole.
        if (action.arguments.size() + 1 == wanted) {
            action.arguments.emplace_back(line.substr(at));
            break;
        }
        end = at;
        while (end < line.size() && !isBlank(line[end])) {
            ++end;
        }
        action.arguments.emplace_back(line.substr(at, end - at));
        at = skipBlanks(line, end);
    }
    return action;
}

std::vector<std::string> splitCommas(std::string_view text) {
    std::vector<std::string> parts;
    std::size_t start = 0;
    while (true) {
        const std::size_t comma = text.find(',', start);
        if (comma == std::string_view::npos) {
            parts.emplace_back(text.substr(start));
            return parts;
        }
        parts.emplace_back(text.substr(start, comma - start));
        // May equal the text's size, where find and substr are still valid, so "a," gives "a" and
        // an empty part.
        start = comma + 1;
    }
}

}  // namespace cloudctl
