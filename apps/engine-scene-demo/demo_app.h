#pragma once
// The engine demo: loads the scene list and the demo scene from the asset folder and runs
// it headless (fixed steps, a scripted player driving the UI by object paths, a report of
// what happened) or in an SDL2 window (real time, the player is you).

#include <filesystem>
#include <iosfwd>
#include <memory>
#include <string>

#include "platform/engine/data/component_registry.h"
#include "platform/engine/data/data_loader.h"
#include "platform/engine/headless_runner.h"
#include "platform/engine/sdl/sdl_frontend.h"

namespace platform::engine::demo {

struct DemoOptions {
    std::filesystem::path assets;  // the asset root (assets/ of the source tree by default)
    bool headless = false;
    double seconds = 0;      // 0: headless 6 s, a window until it is closed
    std::string screenshot;  // PNG of the last frame, when set
};

// The scene data of the demo, ready on an engine: every component type registered,
// the scene list registered, scene 0 (the demo) loaded at the next turn.
class DemoWorld {
  public:
    static constexpr float kLogicalWidth = 960;
    static constexpr float kLogicalHeight = 540;

    // Throws data::DataError for bad asset data.
    DemoWorld(Engine& engine, const std::filesystem::path& assets);

    // The first font of the fonts list that exists on this machine ("" when none does).
    const std::string& fontPath() const { return fontPath_; }
    sdl::SdlOptions windowOptions() const;

  private:
    data::ComponentRegistry registry_;
    std::shared_ptr<data::DataLoader> loader_;
    std::filesystem::path assets_;
    std::string fontPath_;
};

// Plays the headless script: drags the card strip, chooses a shop in the drop-down,
// types a name, taps the button under the mask. Runs turns of `runner`.
void playScript(HeadlessRunner& runner);

// One line per thing the demo shows, for the headless report.
std::string report(Engine& engine);

// The whole program; returns the exit status.
int runDemo(const DemoOptions& options, std::ostream& out);

}  // namespace platform::engine::demo
