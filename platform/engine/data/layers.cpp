/*
 * Keeps a fixed table of 32 layer names in which a non-empty name belongs to one index at most, so
 * a lookup by name has a single answer.
 */
#include "platform/engine/data/layers.h"

namespace platform::engine::data {

LayerTable::LayerTable() {
    names_[kDefault] = "Default";
    names_[kUi] = "UI";
    names_[kPlayer] = "Player";
    names_[kEnemy] = "Enemy";
}

bool LayerTable::name(int index, std::string name) {
    if (index < 0 || index >= kCount || name.empty()) {
        return false;
    }
    // Giving a layer the name it already has succeeds; only another index holding it is refused.
    if (auto holder = find(name); holder && *holder != index) {
        return false;
    }
    names_[static_cast<std::size_t>(index)] = std::move(name);
    return true;
}

std::optional<int> LayerTable::find(std::string_view name) const {
    for (int i = 0; i < kCount; ++i) {
        // Unnamed slots hold empty strings, so an empty query would otherwise match the first of
        // them.
        if (!name.empty() && names_[static_cast<std::size_t>(i)] == name) {
            return i;
        }
    }
    return std::nullopt;
}

const std::string& LayerTable::nameOf(int index) const {
    static const std::string none;
    if (index < 0 || index >= kCount) {
        return none;
    }
    return names_[static_cast<std::size_t>(index)];
}

}  // namespace platform::engine::data
