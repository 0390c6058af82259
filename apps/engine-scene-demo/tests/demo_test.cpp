// The demo scene from its data: headless, a scripted player drives it through the UI by
// object paths; in a window (virtual display), its screenshot shows the expected colours.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <sstream>

#include "apps/engine-scene-demo/demo_app.h"
#include "apps/engine-scene-demo/demo_components.h"
#include "platform/engine/animation/animator.h"
#include "platform/engine/render/renderer.h"
#include "platform/engine/sdl/tests/screenshot_pixels.h"
#include "platform/engine/ui/dropdown.h"
#include "platform/engine/ui/input_field.h"
#include "platform/engine/ui/text.h"
#include "platform/engine/ui/ui_driver.h"
#include "platform/engine/ui/ui_rect.h"
#include "platform/engine/ui/ui_system.h"

namespace platform::engine::demo {
namespace {

namespace fs = std::filesystem;

// Gives each test a fresh engine and world. The scene is only requested at this point, so a test
// that looks for objects has to call runner.step() first.
class Demo : public ::testing::Test {
  protected:
    // Declared before the world, which needs the engine in its constructor and is destroyed first.
    HeadlessRunner runner;
    DemoWorld world{runner.engine(), ENGINE_SCENE_DEMO_ASSETS};

    Engine& engine() { return runner.engine(); }
    // Throws when the walker is missing, because ASSERT macros cannot be used in a function that
    // returns a value; GoogleTest reports the exception as a failure with the name in it.
    Walker& walker(const char* name) {
        GameObject* object = engine().findObject(name);
        Walker* found = object != nullptr ? object->getComponent<Walker>() : nullptr;
        if (found == nullptr) {
            throw std::runtime_error(std::string("no walker ") + name + " in the scene");
        }
        return *found;
    }
    // Compares without markup: plainText() leaves out the colour and size tags that the components
    // put into their texts.
    std::string textOf(ui::UiDriver& driver, const char* path) {
        return driver.require(path).getComponent<ui::Text>()->plainText();
    }
};

TEST_F(Demo, WalkersMeetAndTheRayStopsThemBeforeTheyTouch) {
    runner.step();
    // Short enough that the walkers have not met yet, which shows that the later stop comes from
    // the meeting.
    runner.runFor(1);
    EXPECT_FALSE(walker("Beaver").stopped());
    EXPECT_EQ(walker("Beaver").animator->currentState(), "Walk");
    runner.runFor(4);

    Walker& left = walker("Beaver");
    Walker& right = walker("Enemy");
    ASSERT_TRUE(left.stopped());
    ASSERT_TRUE(right.stopped());
    EXPECT_EQ(left.stoppedBy(), "Enemy");
    EXPECT_EQ(right.stoppedBy(), "Beaver");
    // Takes both half widths of 0.25 off the distance between the centres, leaving the space
    // between the edges: centres at -0.4 and 0.4 are 0.8 apart, which leaves 0.3.
    const float gap = right.gameObject().transform().position().x -
                      left.gameObject().transform().position().x - 2 * 0.25F;
    EXPECT_GT(gap, 0.0F) << "they never overlap";
    // The ray starts 0.01 beyond the edge, so a hit can be slightly further away than 0.3; the
    // 0.05 allows for that.
    EXPECT_LE(gap, 0.3F + 0.05F) << "they stop within the ray's reach";
    EXPECT_EQ(left.animator->currentState(), "Idle") << "stopping switches the animated state";

    const Gate* gate = engine().findComponent<Gate>();
    ASSERT_NE(gate, nullptr);
    // One entry in total shows that the other walker was stopped before it reached the gate.
    EXPECT_EQ(gate->entered(), 1);
    EXPECT_EQ(gate->lastEntered(), "Beaver");
}

TEST_F(Demo, ScriptedPlayerDrivesTheControlsByPath) {
    runner.step();
    playScript(runner);
    ui::UiDriver driver(runner);
    const auto* status = engine().findComponent<DemoStatus>();

    // The strip was dragged past two cards; it snapped the third to the centre and
    // selected it.
    const auto* strip = engine().findComponent<StripSnap>();
    // Counted from 0, so 2 is the third card, the one the report would print as 3.
    EXPECT_EQ(strip->nearest(), 2);
    // Two spacings of 150 to the left. The glide only approaches its target, hence the tolerance
    // of 1.
    EXPECT_NEAR(
        driver.require("Canvas/Strip/Content").getComponent<ui::UiRect>()->anchoredPosition.x, -300,
        1);
    // The strip selects a card only when the nearest one changes, so it does not take the focus
    // back after the tap.
    EXPECT_EQ(driver.system().selected(), nullptr) << "the Go tap moved the focus away";
    EXPECT_EQ(textOf(driver, "Canvas/CardText"), "關卡 3");

    auto* shops = driver.require("Canvas/Shops").getComponent<ui::Dropdown>();
    EXPECT_EQ(shops->value(), 1);
    EXPECT_EQ(shops->caption(), "分店_1");
    EXPECT_EQ(textOf(driver, "Canvas/Choice"), "分店: 分店_1");

    EXPECT_EQ(driver.require("Canvas/Name").getComponent<ui::InputField>()->text(), "河狸 Beaver");
    EXPECT_EQ(textOf(driver, "Canvas/Greeting"), "你好, 河狸 Beaver");

    // The Go tap came while the walkers walked: the mask took it.
    EXPECT_NE(status->lastEvent, "go");
    // Must hold before the next tap, because the mask goes away only when the walkers have
    // stopped.
    ASSERT_TRUE(walker("Beaver").stopped());
    // Now the lane is quiet, the mask is gone and the button restarts the walkers.
    EXPECT_EQ(driver.click("Canvas/Go"), &driver.require("Canvas/Go"));
    EXPECT_EQ(status->lastEvent, "go");
    runner.step();
    EXPECT_FALSE(walker("Beaver").stopped());
    // A single step moves the walker only slightly, so its position still shows the jump from the
    // middle of the lane back to its start.
    EXPECT_LT(walker("Beaver").gameObject().transform().position().x, -3.9F);
}

// runDemo builds its own runner and world, so the ones in the fixture play no part. With seconds
// left at 0 it runs the headless default of 6, enough for the script and the meeting.
TEST_F(Demo, HeadlessRunReportsWhatHappened) {
    DemoOptions options;
    options.assets = ENGINE_SCENE_DEMO_ASSETS;
    options.headless = true;
    std::ostringstream out;
    ASSERT_EQ(runDemo(options, out), 0);
    const std::string text = out.str();
    EXPECT_NE(text.find("walker Enemy: "), std::string::npos) << text;
    EXPECT_NE(text.find("stopped by the ray at Beaver, animation state Idle"), std::string::npos)
        << text;
    EXPECT_NE(text.find("drop-down: entry 1 \"分店_1\""), std::string::npos) << text;
    EXPECT_NE(text.find("input field: \"河狸 Beaver\""), std::string::npos) << text;
}

// The world's constructor throws before the headless branch is reached, and runDemo turns that
// into status 2. The reason goes to the log and not to `out`.
TEST_F(Demo, MissingAssetsFailWithAReason) {
    DemoOptions options;
    options.assets = fs::temp_directory_path() / "no-such-demo-assets";
    options.headless = true;
    std::ostringstream out;
    EXPECT_EQ(runDemo(options, out), 2);
}

// ---- in a window ----

using sdl::testing::Rgb;

class DemoWindow : public Demo {
  protected:
    void SetUp() override {
        if (std::getenv("DISPLAY") == nullptr) {
            // Where a display is promised, this variable turns the skip into a failure, so the
            // window tests cannot drop out unnoticed. Either outcome in SetUp keeps the test body
            // from running.
            if (std::getenv("BEAVER_REQUIRE_DISPLAY") != nullptr) {
                FAIL() << "no display although one was provided";
            }
            GTEST_SKIP() << "needs a display (CTest runs it as engine_scene_demo_window_tests)";
        }
    }
};

TEST_F(DemoWindow, ScreenshotShowsTheSceneAtTheExpectedPlaces) {
    std::string error;
    auto window = sdl::SdlFrontend::open(world.windowOptions(), &error);
    ASSERT_NE(window, nullptr) << error;
    sdl::SdlFrontend* frontend = window.get();
    engine().setFrontend(std::move(window));
    runner.step();
    // No script is played here, so the strip stays on its first card and nothing restarts the
    // walkers.
    runner.runFor(5);  // the walkers have met and stopped
    const sdl::testing::Pixels pixels = sdl::testing::screenshot(runner, *frontend, "demo_window");
    // The coordinates below are pixels of a 960 by 540 picture, so a wrong size ends the test
    // before they are used.
    ASSERT_EQ(pixels.width(), 960);
    ASSERT_EQ(pixels.height(), 540);
    auto at = [&](int x, int y) { return pixels.at(x, y); };
    // Allows 10 per colour channel for small drawing differences. It uses EXPECT, so one wrong
    // spot does not hide the others.
    auto expectNear = [&](int x, int y, Rgb want, const char* what) {
        const Rgb got = at(x, y);
        EXPECT_TRUE(std::abs(got.r - want.r) <= 10 && std::abs(got.g - want.g) <= 10 &&
                    std::abs(got.b - want.b) <= 10)
            << what << " at (" << x << "," << y << "): (" << got.r << "," << got.g << "," << got.b
            << ")";
    };
    expectNear(600, 4, {0x10, 0x14, 0x1C}, "title bar");
    expectNear(100, 300, {0x1E, 0x2A, 0x3A}, "camera background");
    expectNear(100, 430, {0x6B, 0x4A, 0x2B}, "ground of the lane");
    expectNear(190, 425, {0x20, 0x28, 0x30}, "strip background");
    expectNear(480, 445, {0xC0, 0x40, 0x40}, "first card, centred");
    expectNear(756, 182, {0x20, 0x60, 0xC0}, "Go button, its mask gone");
    // This point and the next lie on the same bar: the left one is filled and the right one is
    // not, because the walkers are now closer than at the start.
    expectNear(334, 96, {0x30, 0xC0, 0x60}, "distance bar, filled part");
    expectNear(625, 96, {0x30, 0x36, 0x40}, "distance bar, empty part");
    // The walkers stand near the middle of the lane (world -0.5..0.5, y -1.05).
    int walkerPixels = 0;
    for (int y = 350; y < 400; ++y) {
        for (int x = 400; x < 560; ++x) {
            const Rgb p = at(x, y);
            // The comparison applies to the whole sum and adds 1 or 0. A pixel of (60, 80, 100)
            // differs from the background by 30 + 38 + 42 = 110 and counts.
            walkerPixels += std::abs(p.r - 0x1E) + std::abs(p.g - 0x2A) + std::abs(p.b - 0x3A) > 60;
        }
    }
    // Asks for 1500 pixels per walker out of the 8000 in the searched area, so a single small
    // remnant would not pass.
    EXPECT_GT(walkerPixels, 2 * 1500) << "two walkers drawn where they stopped";
    // Title text: yellow glyphs from the colour tag.
    int yellow = 0;
    for (int y = 12; y < 56; ++y) {
        for (int x = 16; x < 200; ++x) {
            const Rgb p = at(x, y);
            // Picks strong red and green with little blue: (255, 208, 64) counts, while white
            // fails on blue. Glyph edges blended with a dark background may fail too, so the count
            // required below is low compared with the 8096 pixels searched.
            yellow += p.r > 200 && p.g > 170 && p.b < 120;
        }
    }
    EXPECT_GT(yellow, 150) << "the Chinese title drawn in its tag colour";
}

}  // namespace
}  // namespace platform::engine::demo
