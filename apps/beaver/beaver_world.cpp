/*
 * Prepares an engine to run the game: it fills the component registry, installs the UI and the
 * world view, registers the scene list and requests scene 0. The registry is filled before the
 * loader is made from it, since scene data refers to component types by name. Scene 0 itself is
 * built in the first turn, through a wrapper that notes an exception in startError_ for runBeaver
 * to read afterwards.
 */
#include "apps/beaver/beaver_world.h"

#include "apps/beaver/screens.h"
#include "game/cloud/registration.h"
#include "game/prizes/registration.h"
#include "game/progression/registration.h"
#include "platform/engine/animation/animation_system.h"
#include "platform/engine/audio/audio_system.h"
#include "platform/engine/data/component_registry.h"
#include "platform/engine/data/data_loader.h"
#include "platform/engine/engine.h"
#include "platform/engine/physics/physics_components.h"
#include "platform/engine/render/render_data.h"
#include "platform/engine/render/view.h"
#include "platform/engine/sdl/font_list.h"
#include "platform/engine/ui/ui_data.h"
#include "platform/engine/ui/ui_system.h"

namespace beaver {

BeaverWorld::BeaverWorld(platform::engine::Engine& engine, const std::filesystem::path& assets)
    : registry_(std::make_unique<platform::engine::data::ComponentRegistry>()), assets_(assets) {
    namespace engine_ns = platform::engine;
    engine_ns::ui::registerUiComponents(*registry_);
    engine_ns::physics::registerComponents(*registry_);
    engine_ns::animation::registerComponents(*registry_);
    engine_ns::audio::registerComponents(*registry_);
    engine_ns::render::registerRenderComponents(*registry_);
    game::registerProgressionComponents(*registry_);
    game::registerPrizesComponents(*registry_);
    game::registerCloudComponents(*registry_);
    registerScreenComponents(*registry_);

    engine_ns::ui::UiSystem::install(engine, {kLogicalWidth, kLogicalHeight});
    engine_ns::render::RenderView::install(engine);
    loader_ = engine_ns::data::DataLoader::create(*registry_, assets_);
    loader_->registerSceneList(engine, kSceneList);

    // The start-up scene keeps its error for the program; the engine logs it too.
    const engine_ns::SceneDefinition* start = engine.scenes().find(kStartScene);
    if (start == nullptr) {
        throw engine_ns::data::DataError(kSceneList, "", "", "no scene with build number 0");
    }
    // The lambda has its own copy of the build function and shares ownership of the error string,
    // so it does not depend on this object and stays valid for as long as the engine keeps the
    // scene.
    engine.scenes().add(kStartScene, start->name,
                        [build = start->build, error = startError_](engine_ns::Engine& target) {
                            try {
                                build(target);
                            } catch (const std::exception& e) {
                                *error = e.what();
                                // Rethrown so that the engine still sees the load fail; swallowing
                                // it would pass off a half-built scene as finished.
                                throw;
                            }
                        });
    // Requested only now, so that the load goes through the wrapper above.
    engine.loadScene(kStartScene);
    fontPath_ = engine_ns::sdl::firstInstalledFont(assets_ / "fonts.json");
}

// Defined here because the header only declares ComponentRegistry, and unique_ptr needs the
// complete type to delete it.
BeaverWorld::~BeaverWorld() = default;

// Serves both the real window and renderToPng, so headless screenshots get the same logical size
// and font.
platform::engine::sdl::SdlOptions BeaverWorld::windowOptions() const {
    platform::engine::sdl::SdlOptions options;
    options.title = "Beaver 河狸";
    options.logicalWidth = kLogicalWidth;
    options.logicalHeight = kLogicalHeight;
    options.windowWidth = kLogicalWidth;
    options.windowHeight = kLogicalHeight;
    if (!fontPath_.empty()) {
        options.fontPath = fontPath_;
    }
    options.pictureDirectory = assets_.string();
    return options;
}

}  // namespace beaver
