#pragma once
// Standard output of cloudctl: one JSON object per line, keys in the order written
// (the "event", "action" or "command" key first), flushed at once, so that a
// script reading the pipe sees each report as it happens. Logs go to standard error.

#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>

#include "tools/cloudctl/code_meanings.h"

namespace cloudctl {

// Any thread (lines of concurrent callers never interleave). Text that is not valid
// UTF-8 is written with replacement characters instead of failing.
void printLine(const nlohmann::ordered_json& line);

// Adds "code" and, after it, the code's "meaning" in a report of `kind`.
void putCode(nlohmann::ordered_json& line, CodeKind kind, std::int32_t code);

// {key: name, "code": -1, "meaning": ..., "error": error}: what cloudctl refuses itself.
nlohmann::ordered_json refusal(const std::string& key, const std::string& name,
                               const std::string& error);

}  // namespace cloudctl
