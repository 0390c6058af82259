/*
 * Sets up an engine with the demo's scene data and runs it either headless, with a scripted
 * player, or in a window. runDemo leads: it builds a DemoWorld, which registers component types
 * and requests scene 0, then turns the engine until the time is up or the run ends, and prints
 * report(). The scene exists only after the first turn, so the headless path steps once before
 * playScript looks up objects by path. Both paths share the report and the exit statuses: 0 for
 * success, 1 for a window or screenshot that failed, 2 for data that cannot be loaded.
 */
#include "apps/engine-scene-demo/demo_app.h"

#include <fmt/format.h>

#include <ostream>

#include "apps/engine-scene-demo/demo_components.h"
#include "platform/engine/animation/animation_system.h"
#include "platform/engine/animation/animator.h"
#include "platform/engine/physics/physics_components.h"
#include "platform/engine/render/render_data.h"
#include "platform/engine/render/view.h"
#include "platform/engine/sdl/font_list.h"
#include "platform/engine/ui/dropdown.h"
#include "platform/engine/ui/input_field.h"
#include "platform/engine/ui/ui_data.h"
#include "platform/engine/ui/ui_driver.h"
#include "platform/engine/ui/ui_system.h"
#include "platform/log/log.h"

namespace platform::engine::demo {
namespace {

template <class T>
T* componentAt(ui::UiDriver& driver, std::string_view path) {
    GameObject* object = driver.find(path);
    return object != nullptr ? object->getComponent<T>() : nullptr;
}

}  // namespace

// The order matters: the types are registered before the loader gets the registry, and the scene
// list is registered before loadScene(0), whose index refers to that list.
DemoWorld::DemoWorld(Engine& engine, const std::filesystem::path& assets) : assets_(assets) {
    ui::registerUiComponents(registry_);
    physics::registerComponents(registry_);
    animation::registerComponents(registry_);
    render::registerRenderComponents(registry_);
    registerDemoComponents(registry_);
    ui::UiSystem::install(engine, {kLogicalWidth, kLogicalHeight});
    render::RenderView::install(engine);
    loader_ = data::DataLoader::create(registry_, assets_);
    loader_->registerSceneList(engine, "scenes/scenes.json");
    engine.loadScene(0);
    fontPath_ = sdl::firstInstalledFont(assets_ / "fonts.json");
}

// The window opens at the logical size, 960 by 540, so one logical unit starts out as one pixel.
// Without an installed font, fontPath keeps the default of SdlOptions.
sdl::SdlOptions DemoWorld::windowOptions() const {
    sdl::SdlOptions options;
    options.title = "engine demo";
    options.logicalWidth = static_cast<int>(kLogicalWidth);
    options.logicalHeight = static_cast<int>(kLogicalHeight);
    options.windowWidth = options.logicalWidth;
    options.windowHeight = options.logicalHeight;
    if (!fontPath_.empty()) {
        options.fontPath = fontPath_;
    }
    options.pictureDirectory = assets_.string();
    return options;
}

void playScript(HeadlessRunner& runner) {
    ui::UiDriver driver(runner);
    // Gives the scene half a second to start its components before the first gesture.
    runner.runFor(0.5);
    // With cards 150 apart, 330 is two spacings plus 30, so the card with index 2 is nearest on
    // release and the strip glides back to -300.
    driver.drag("Canvas/Strip", {-330, 0});  // two cards and a bit to the left
    runner.runFor(0.5);
    driver.choose("Canvas/Shops", 1);
    driver.type("Canvas/Name", "河狸 Beaver");
    driver.pressKey(ui::Key::enter);
    driver.click("Canvas/Go");  // under its mask while the walkers walk: no effect
    // Long enough for the walkers to meet and stop, and for the strip to settle on its card.
    runner.runFor(4);
}

// Reads the state as it stands and runs no turns. Parts whose component is not in the scene get no
// line, so the report also works for a reduced scene.
std::string report(Engine& engine) {
    std::string lines;
    for (Walker* walker : engine.findComponents<Walker>()) {
        const auto at = walker->gameObject().transform().position();
        std::string state;
        if (walker->animator) {
            state = walker->animator->currentState();
        }
        // A walker without an animator has an empty state, and the line then ends after the
        // walking or stopped part.
        lines += fmt::format("walker {}: x={:.2f}, {}{}\n", walker->gameObject().name(), at.x,
                             walker->stopped() ? "stopped by the ray at " + walker->stoppedBy()
                                               : std::string("walking"),
                             state.empty() ? "" : ", animation state " + state);
    }
    if (const Gate* gate = engine.findComponent<Gate>()) {
        lines += fmt::format("trigger: {} entered, last {}\n", gate->entered(),
                             gate->lastEntered().empty() ? "nobody" : gate->lastEntered());
    }
    if (const StripSnap* strip = engine.findComponent<StripSnap>()) {
        // nearest() counts from 0 and is -1 until the first update has found a card, which would
        // print as card 0.
        lines += fmt::format("strip: card {} centred\n", strip->nearest() + 1);
    }
    if (const auto* shops = engine.findComponent<ui::Dropdown>()) {
        lines += fmt::format("drop-down: entry {} \"{}\"\n", shops->value(), shops->caption());
    }
    if (const auto* field = engine.findComponent<ui::InputField>()) {
        lines += fmt::format("input field: \"{}\"\n", field->text());
    }
    if (const DemoStatus* status = engine.findComponent<DemoStatus>()) {
        if (status->status) {
            lines += fmt::format("status: {}\n", status->status->plainText());
        }
    }
    return lines;
}

int runDemo(const DemoOptions& options, std::ostream& out) {
    HeadlessRunner runner;
    Engine& engine = runner.engine();
    // A pointer, so that construction can sit inside the try while the world lives to the end of
    // the function. Declared after the runner, it is destroyed before the engine it was built on.
    std::unique_ptr<DemoWorld> world;
    try {
        world = std::make_unique<DemoWorld>(engine, options.assets);
    } catch (const std::exception& e) {
        log::error("demo: the demo data cannot be loaded: {}", e.what());
        return 2;
    }
    if (options.headless) {
        runner.step();  // builds the scene
        const double seconds = options.seconds > 0 ? options.seconds : 6;
        // Taken after the scene-building step, so that step does not count towards the requested
        // seconds.
        const double before = engine.time().unscaledTime();
        playScript(runner);
        // The script's own time is deducted: if it took 5.5 of 6 seconds, 0.5 are left to run. A
        // shorter request does not cut the script; the rest is then negative and nothing more
        // runs.
        const double left = seconds - (engine.time().unscaledTime() - before);
        if (left > 0) {
            runner.runFor(left);
        }
        // Written before the screenshot is tried, so a failed picture still leaves the report.
        out << report(engine);
        if (!options.screenshot.empty()) {
            if (!sdl::renderToPng(engine, options.screenshot, world->windowOptions())) {
                return 1;
            }
            out << "screenshot: " << options.screenshot << "\n";
        }
        return 0;
    }

    std::string error;
    auto window = sdl::SdlFrontend::open(world->windowOptions(), &error);
    if (!window) {
        out << "the window cannot be opened: " << error << "\n";
        return 1;
    }
    // The engine takes ownership on the next line and empties `window`; this plain pointer is kept
    // for requesting the screenshot and for checking its result after the loop.
    sdl::SdlFrontend* frontend = window.get();
    engine.setFrontend(std::move(window));
    RealTimeOptions loop;
    if (options.seconds > 0) {
        // The last turn takes the screenshot; quitting follows at the end of that turn.
        GameObject& timer = engine.createObject("DemoTimer");
        // Scene 0 is loaded only on the first turn, after this object has been created, so the
        // timer must survive that load.
        timer.keepAcrossLoads();
        struct Timer : Component {
            double seconds = 0;
            std::string screenshot;
            sdl::SdlFrontend* frontend = nullptr;
            void onUpdate() override {
                // The check on quitRequested keeps a further update from asking for a second
                // picture once quitting is under way.
                if (time().unscaledTime() >= seconds && !engine().quitRequested()) {
                    if (!screenshot.empty()) {
                        frontend->requestScreenshot(screenshot);
                    }
                    engine().requestQuit();
                }
            }
        };
        auto& added = timer.addComponent<Timer>();
        added.seconds = options.seconds;
        added.screenshot = options.screenshot;
        added.frontend = frontend;
    }
    runner.run(loop);
    out << report(engine);
    if (!options.screenshot.empty()) {
        // requestScreenshot only asks for the picture, so success is judged by the number of files
        // the frontend has saved.
        if (frontend->screenshotsSaved() == 0) {
            out << "no screenshot was saved\n";
            return 1;
        }
        out << "screenshot: " << options.screenshot << "\n";
    }
    return 0;
}

}  // namespace platform::engine::demo
