/*
 * Stores scene definitions in a map by build number and refuses a name held by another number.
 * Lookup by name scans the map.
 */
#include "platform/engine/scene.h"

#include <fmt/format.h>

#include <stdexcept>

namespace platform::engine {

void SceneCatalog::add(int buildIndex, std::string name, SceneBuilder build) {
    if (buildIndex < 0) {
        throw std::invalid_argument(
            fmt::format("scene '{}': build number {} is negative", name, buildIndex));
    }
    if (!build) {
        throw std::invalid_argument(fmt::format("scene '{}': no builder", name));
    }
    // With "menu" stored under 3, adding it again under 3 replaces the scene, while adding it
    // under 4 throws.
    if (const SceneDefinition* named = find(name);
        named != nullptr && named->buildIndex != buildIndex) {
        throw std::invalid_argument(fmt::format("scene '{}': name already used by build number {}",
                                                name, named->buildIndex));
    }
    // Reached only after every check, so a refused scene leaves the catalogue as it was.
    scenes_[buildIndex] = SceneDefinition{buildIndex, std::move(name), std::move(build)};
}

const SceneDefinition* SceneCatalog::find(int buildIndex) const {
    auto it = scenes_.find(buildIndex);
    return it == scenes_.end() ? nullptr : &it->second;
}

const SceneDefinition* SceneCatalog::find(std::string_view name) const {
    for (const auto& [index, scene] : scenes_) {
        if (scene.name == name) {
            return &scene;
        }
    }
    return nullptr;
}

}  // namespace platform::engine
