/*
 * Builds the JSON reports and writes them to standard output, taking each code's text from the
 * meaning tables.
 */
#include "tools/cloudctl/json_lines.h"

#include <cstdio>
#include <mutex>
#include <string>

namespace cloudctl {

void printLine(const nlohmann::ordered_json& line) {
    // An indent of -1 keeps the object on one line, and line breaks inside strings are escaped, so
    // the only raw newline is the one added here.
    const std::string text =
        line.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace) + "\n";
    static std::mutex lock;  // guards standard output; a leaf lock
    const std::lock_guard guard(lock);
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fflush(stdout);
}

void putCode(nlohmann::ordered_json& line, CodeKind kind, std::int32_t code) {
    line["code"] = code;
    line["meaning"] = meaningOf(kind, code);
}

nlohmann::ordered_json refusal(const std::string& key, const std::string& name,
                               const std::string& error) {
    nlohmann::ordered_json line{{key, name}};
    // Keys keep insertion order, so this call must stay between the name and the error.
    putCode(line, CodeKind::cloudctl, -1);
    line["error"] = error;
    return line;
}

}  // namespace cloudctl
