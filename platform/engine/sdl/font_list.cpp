/*
 * Returns the first path in the JSON list that exists on this machine, walking entries and their
 * paths in order; an unreadable, malformed or fruitless list becomes a logged warning and an empty
 * string.
 */
#include "platform/engine/sdl/font_list.h"

#include <fstream>
#include <nlohmann/json.hpp>

#include "platform/log/log.h"

namespace platform::engine::sdl {

std::string firstInstalledFont(const std::filesystem::path& fontsList) {
    std::ifstream in(fontsList);
    if (!in) {
        log::warning("fonts: no fonts list at '{}'", fontsList.string());
        return {};
    }
    // With exceptions off, malformed text parses to a discarded value, which is not an object and
    // so fails the next check.
    const nlohmann::json fonts = nlohmann::json::parse(in, nullptr, false);
    if (!fonts.is_object() || !fonts.contains("fonts") || !fonts["fonts"].is_array()) {
        log::warning("fonts: '{}' holds no \"fonts\" list", fontsList.string());
        return {};
    }
    for (const auto& entry : fonts["fonts"]) {
        // A misshapen entry is skipped; later ones still count.
        if (!entry.is_object() || !entry.contains("paths") || !entry["paths"].is_array()) {
            continue;
        }
        for (const auto& path : entry["paths"]) {
            if (path.is_string() && std::filesystem::exists(path.get<std::string>())) {
                return path.get<std::string>();
            }
        }
    }
    log::warning("fonts: none of the fonts of '{}' is installed", fontsList.string());
    return {};
}

}  // namespace platform::engine::sdl
