#pragma once
// The scenes the engine can load, keyed by build number and by name. A scene is a builder
// that creates the scene's objects; scenes read from data register a builder that
// instantiates what the data describes.

#include <functional>
#include <map>
#include <string>
#include <string_view>

namespace platform::engine {

class Engine;

using SceneBuilder = std::function<void(Engine&)>;

struct SceneInfo {
    int buildIndex = -1;  // -1: no scene loaded yet
    std::string name;
};

struct SceneDefinition {
    int buildIndex = -1;
    std::string name;
    SceneBuilder build;
};

class SceneCatalog {
  public:
    // Registers (or replaces) the scene with `buildIndex`. Throws std::invalid_argument
    // for a negative index, an empty builder, or a name another build number holds.
    void add(int buildIndex, std::string name, SceneBuilder build);
    const SceneDefinition* find(int buildIndex) const;
    const SceneDefinition* find(std::string_view name) const;
    std::size_t size() const { return scenes_.size(); }

  private:
    std::map<int, SceneDefinition> scenes_;
};

}  // namespace platform::engine
