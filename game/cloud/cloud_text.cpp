/*
 * Splits and parses the small texts of the cloud data and prints the version; a number that does
 * not parse whole gives nullopt, not a partial value.
 */
#include "game/cloud/cloud_text.h"

#include <fmt/format.h>

#include <charconv>
#include <cmath>

namespace game {

std::vector<std::string> splitAt(std::string_view text, char separator) {
    std::vector<std::string> fields;
    while (true) {
        const std::size_t at = text.find(separator);
        // With no separator left, at is npos and substr takes the rest, so "a@" ends with an empty
        // field.
        fields.emplace_back(text.substr(0, at));
        if (at == std::string_view::npos) {
            return fields;
        }
        text.remove_prefix(at + 1);
    }
}

std::optional<std::int32_t> parseInt32(std::string_view text) {
    std::int32_t value = 0;
    const char* end = text.data() + text.size();
    const auto [stop, error] = std::from_chars(text.data(), end, value);
    if (text.empty() || error != std::errc() || stop != end) {
        return std::nullopt;
    }
    return value;
}

std::optional<float> parseWeight(std::string_view text) {
    float value = 0;
    const char* end = text.data() + text.size();
    const auto [stop, error] = std::from_chars(text.data(), end, value, std::chars_format::fixed);
    // The fixed format stops at the e of "1e3", so stop != end rejects it; isfinite rejects "inf"
    // and "nan", which from_chars accepts.
    if (text.empty() || error != std::errc() || stop != end || !std::isfinite(value)) {
        return std::nullopt;
    }
    return value;
}

std::string versionText(float version) {
    return fmt::format("{:.7g}", static_cast<double>(version));
}

}  // namespace game
