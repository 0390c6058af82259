#pragma once
// The game on an engine: every component type the scene data may name, the engine's
// facilities (UI at 960x540, the world view), the game's scene list, and the start-up
// scene requested for the next turn. The start-up scene's failure is kept, so the
// program can say why it cannot start. Game thread.

#include <filesystem>
#include <memory>
#include <string>

#include "platform/engine/sdl/sdl_frontend.h"

namespace platform::engine {
class Engine;
}
namespace platform::engine::data {
class ComponentRegistry;
class DataLoader;
}  // namespace platform::engine::data

namespace beaver {

class BeaverWorld {
  public:
    static constexpr int kLogicalWidth = 960;
    static constexpr int kLogicalHeight = 540;
    static constexpr int kStartScene = 0;
    static constexpr const char* kSceneList = "scenes/game_scenes.json";

    // Throws data::DataError for a bad scene list.
    BeaverWorld(platform::engine::Engine& engine, const std::filesystem::path& assets);
    ~BeaverWorld();
    BeaverWorld(const BeaverWorld&) = delete;
    BeaverWorld& operator=(const BeaverWorld&) = delete;

    // After the start-up scene's load: what made it fail ("" when it built).
    const std::string& startError() const { return *startError_; }
    platform::engine::sdl::SdlOptions windowOptions() const;
    const std::filesystem::path& assets() const { return assets_; }

  private:
    std::unique_ptr<platform::engine::data::ComponentRegistry> registry_;
    std::shared_ptr<platform::engine::data::DataLoader> loader_;
    std::filesystem::path assets_;
    std::string fontPath_;
    std::shared_ptr<std::string> startError_ = std::make_shared<std::string>();
};

}  // namespace beaver
