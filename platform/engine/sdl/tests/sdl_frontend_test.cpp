// Drawing the draw list with SDL2: into a picture without a window, and into a window
// (which needs a display; the CTest entry platform_engine_sdl_window_tests provides a
// virtual one), with mouse and touch turned into taps at the logical resolution.

#include "platform/engine/sdl/sdl_frontend.h"

#include <SDL.h>
#include <SDL_image.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "platform/engine/device/device.h"
#include "platform/engine/game_object.h"
#include "platform/engine/headless_runner.h"
#include "platform/engine/render/sprite.h"
#include "platform/engine/render/view.h"
#include "platform/engine/ui/button.h"
#include "platform/engine/ui/canvas.h"
#include "platform/engine/ui/image.h"
#include "platform/engine/ui/input_field.h"
#include "platform/engine/ui/text.h"
#include "platform/engine/ui/ui_rect.h"
#include "platform/engine/ui/ui_system.h"
#include "platform/testing/temp_directory.h"

namespace platform::engine::sdl {
namespace {

namespace fs = std::filesystem;

// Plain ints rather than bytes, so that channel differences can go negative before std::abs.
struct Rgb {
    int r, g, b;
};

// The pixels of a PNG file.
class Picture {
  public:
    // Converts to one known layout, so at() need not care how the PNG stored its colours. If
    // loading or converting fails, surface_ stays null, and loaded() must be checked before the
    // size or a pixel is asked for.
    explicit Picture(const fs::path& path) {
        SDL_Surface* loaded = IMG_Load(path.c_str());
        if (loaded != nullptr) {
            surface_ = SDL_ConvertSurfaceFormat(loaded, SDL_PIXELFORMAT_ARGB8888, 0);
            SDL_FreeSurface(loaded);
        }
    }
    // SDL_FreeSurface accepts null, so a picture that failed to load needs no special case.
    ~Picture() { SDL_FreeSurface(surface_); }
    bool loaded() const { return surface_ != nullptr; }
    int width() const { return surface_->w; }
    int height() const { return surface_->h; }
    // Rows are stepped by pitch, which may be larger than four bytes times the width. Alpha is
    // dropped: 0xFFDC0000 gives (220, 0, 0). The coordinates are not checked, so they must lie
    // inside the picture.
    Rgb at(int x, int y) const {
        const auto* row = static_cast<const std::uint8_t*>(surface_->pixels) + y * surface_->pitch;
        std::uint32_t pixel = 0;
        std::memcpy(&pixel, row + 4 * x, 4);
        return {static_cast<int>((pixel >> 16) & 0xff), static_cast<int>((pixel >> 8) & 0xff),
                static_cast<int>(pixel & 0xff)};
    }
    // Pixels in the box whose colour is within `tolerance` of `colour`.
    int count(int x0, int y0, int x1, int y1, Rgb colour, int tolerance = 24) const {
        // The right and lower edges are excluded: the box (20, 30, 140, 60) covers 120 x 30
        // pixels.
        int n = 0;
        for (int y = y0; y < y1; ++y) {
            for (int x = x0; x < x1; ++x) {
                const Rgb p = at(x, y);
                // The comparison adds 0 or 1. With the default tolerance, white means each channel
                // is at least 231, so the dim edge pixels of smoothed glyphs are left out.
                n += std::abs(p.r - colour.r) <= tolerance &&
                     std::abs(p.g - colour.g) <= tolerance && std::abs(p.b - colour.b) <= tolerance;
            }
        }
        return n;
    }

  private:
    SDL_Surface* surface_ = nullptr;
};

::testing::AssertionResult near(Rgb actual, Rgb expected, int tolerance = 12) {
    // Each channel is compared separately: for an expected red of 220, values from 208 to 232 pass
    // at the default tolerance.
    if (std::abs(actual.r - expected.r) <= tolerance &&
        std::abs(actual.g - expected.g) <= tolerance &&
        std::abs(actual.b - expected.b) <= tolerance) {
        return ::testing::AssertionSuccess();
    }
    // Returning the colours in the result makes a failed EXPECT_TRUE print what was really drawn.
    return ::testing::AssertionFailure()
           << "pixel is (" << actual.r << "," << actual.g << "," << actual.b << "), expected ("
           << expected.r << "," << expected.g << "," << expected.b << ")";
}

// Gives each test a headless engine, 640x360 options and a temporary directory for pictures. A
// test builds its objects, steps the runner so they take effect, then looks at the PNG that was
// written.
class Drawing : public ::testing::Test {
  protected:
    void SetUp() override {
        // White, so that a tint comes out as exactly the tint colour when multiplied with it.
        writeSolidPicture(dir / "white.png", 8, 8);
        options.pictureDirectory = dir.string();
        options.logicalWidth = 640;
        options.logicalHeight = 360;
        options.windowWidth = 640;
        options.windowHeight = 360;
    }
    static void writeSolidPicture(const fs::path& path, int w, int h) {
        SDL_Surface* s = SDL_CreateRGBSurfaceWithFormat(0, w, h, 32, SDL_PIXELFORMAT_ARGB8888);
        SDL_FillRect(s, nullptr, SDL_MapRGBA(s->format, 255, 255, 255, 255));
        IMG_SavePNG(s, path.c_str());
        SDL_FreeSurface(s);
    }

    Engine& engine() { return runner.engine(); }
    // Anchored at the canvas's bottom-left, pivot bottom-left: `r` is the rectangle in
    // canvas units (y up).
    GameObject& element(GameObject& parent, const std::string& name, ui::Rect r) {
        GameObject& object = engine().createObject(name, &parent);
        auto& rect = object.addComponent<ui::UiRect>();
        // Both anchors sit on the same corner, so the size below is the element's full size and
        // does not depend on the parent.
        rect.anchorMin = rect.anchorMax = {0, 0};
        rect.pivot = {0, 0};
        rect.anchoredPosition = {r.x, r.y};
        rect.sizeDelta = {r.width, r.height};
        return object;
    }

    // A 640x360 scene: a dark clear colour, a green sprite at the world origin (screen
    // centre), a red panel over the top-left quarter, a blue-tinted picture at the
    // bottom-right, a half-filled yellow bar, and a line of Chinese text in white.
    void buildScene() {
        ui::UiSystem::install(engine(), {640, 360});
        auto& view = render::RenderView::install(engine());
        view.clearColor = {20, 20, 20, 255};
        view.view.pixelsPerUnit = 40;
        GameObject& unit = engine().createObject("Unit");
        auto& sprite = unit.addComponent<render::Sprite>();
        sprite.color = {0, 200, 0, 255};
        GameObject& canvas = engine().createObject("Canvas");
        canvas.addComponent<ui::Canvas>();
        // Canvas y runs upwards, so y 180 to 360 is the upper half of the picture, rows 0 to 180.
        element(canvas, "Red", {0, 180, 320, 180}).addComponent<ui::Image>().color = {220, 0, 0,
                                                                                      255};
        auto& picture = element(canvas, "Blue", {540, 0, 100, 60}).addComponent<ui::Image>();
        // A name without an extension gets .png added, so this is the white.png written in SetUp.
        picture.picture = "white";
        picture.color = {0, 0, 255, 255};
        auto& bar = element(canvas, "Bar", {0, 0, 200, 20}).addComponent<ui::Image>();
        bar.color = {255, 255, 0, 255};
        bar.fillMethod = ui::FillMethod::horizontal;
        // Half of the 200 units: x 0 to 100 is yellow and 100 to 200 keeps the clear colour, which
        // the checks at x 50 and 150 rely on.
        bar.setFillAmount(0.5F);
        auto& text = element(canvas, "Label", {340, 200, 300, 100}).addComponent<ui::Text>();
        text.fontSize = 48;
        // Both runs carry their own colour tag, so finding white and cyan shows that tags are
        // applied per run.
        text.setText("<color=#FFFFFF>河狸</color><color=#00FFFF>中</color>");
    }

    // Checks the scene's colours in a picture `scale` times the logical size.
    void expectSceneColours(const Picture& shot, int scale) {
        // A failed ASSERT leaves this function at once, which keeps the pixel reads below away
        // from a missing or too small picture.
        ASSERT_TRUE(shot.loaded());
        ASSERT_EQ(shot.width(), 640 * scale);
        ASSERT_EQ(shot.height(), 360 * scale);
        // Points are written in logical pixels: at scale 2, (600, 330) reads the pixel (1200,
        // 660).
        auto at = [&](int x, int y) { return shot.at(x * scale, y * scale); };
        EXPECT_TRUE(near(at(100, 50), {220, 0, 0})) << "red panel, top-left";
        EXPECT_TRUE(near(at(320, 180), {0, 200, 0})) << "sprite at the world origin";
        EXPECT_TRUE(near(at(600, 330), {0, 0, 255})) << "tinted picture, bottom-right";
        EXPECT_TRUE(near(at(50, 350), {255, 255, 0})) << "filled half of the bar";
        EXPECT_TRUE(near(at(150, 350), {20, 20, 20})) << "empty half of the bar";
        EXPECT_TRUE(near(at(450, 250), {20, 20, 20})) << "clear colour";
        // The text: white glyphs, then a cyan one, in its box (y down: 60..160).
        const int white =
            shot.count(340 * scale, 60 * scale, 640 * scale, 160 * scale, {255, 255, 255});
        const int cyan =
            shot.count(340 * scale, 60 * scale, 640 * scale, 160 * scale, {0, 255, 255});
        // The inked area grows with the square of the scale: more than 100 white pixels at scale
        // 1, more than 400 at scale 2.
        EXPECT_GT(white, 100 * scale * scale) << "Chinese glyphs drawn";
        EXPECT_GT(cyan, 50 * scale * scale) << "the colour tag applies";
    }

    HeadlessRunner runner;
    SdlOptions options;
    platform::testing::TempDirectory directory;
    // Refers into directory, so it has to be declared after it.
    const fs::path& dir = directory.path();
};

TEST_F(Drawing, OffscreenPictureShowsTheSceneColours) {
    buildScene();
    // One turn runs before the drawing, so the new objects have been through an engine update.
    runner.step();
    ASSERT_TRUE(renderToPng(engine(), (dir / "frame.png").string(), options));
    expectSceneColours(Picture(dir / "frame.png"), 1);
}

TEST_F(Drawing, TextWithAMinimumSizeShrinksToFitItsBoxWhereOtherTextWraps) {
    ui::UiSystem::install(engine(), {640, 360});
    render::RenderView::install(engine()).clearColor = {20, 20, 20, 255};
    GameObject& canvas = engine().createObject("Canvas");
    canvas.addComponent<ui::Canvas>();
    // Two boxes 120 x 30 (y down: 30..60 and 130..160), the same long name in each.
    auto& fitted = element(canvas, "Fitted", {20, 300, 120, 30}).addComponent<ui::Text>();
    auto& wrapped = element(canvas, "Wrapped", {20, 200, 120, 30}).addComponent<ui::Text>();
    // Both texts get the same content, size and colour; only the minimum size set afterwards
    // differs, so it alone explains a different result.
    for (ui::Text* text : {&fitted, &wrapped}) {
        text->fontSize = 24;
        text->color = {255, 255, 255, 255};
        text->setText("guestgdcn975u9fq");
    }
    fitted.minFontSize = 8;
    runner.step();
    ASSERT_TRUE(renderToPng(engine(), (dir / "frame.png").string(), options));
    const Picture shot(dir / "frame.png");
    ASSERT_TRUE(shot.loaded());
    const Rgb white{255, 255, 255};
    EXPECT_GT(shot.count(20, 30, 140, 60, white), 40) << "the fitted name is drawn in its box";
    // Rows 60 to 120 lie between the two boxes; the check stops short of row 130, where the second
    // box begins.
    EXPECT_EQ(shot.count(0, 60, 640, 120, white), 0) << "nothing of it below the box";
    EXPECT_EQ(shot.count(140, 0, 640, 120, white), 0) << "nothing of it right of the box";
    // The second box ends at row 160, so white pixels from there on are text that ran over. The
    // name has no space, so it must have been broken inside the word.
    EXPECT_GT(shot.count(20, 160, 140, 230, white), 40) << "without a minimum it wraps below";
}

TEST_F(Drawing, MissingFontFailsToOpenTheWindowWithAReason) {
    // The window is created before the font is tried, so even this failure needs a display to get
    // that far.
    if (std::getenv("DISPLAY") == nullptr) {
        GTEST_SKIP() << "needs a display";
    }
    options.fontPath = (dir / "no-such-font.ttf").string();
    std::string error;
    EXPECT_EQ(SdlFrontend::open(options, &error), nullptr);
    // The word comes from the reason that the window's open() returns for a font, which tells this
    // failure apart from one of SDL's own.
    EXPECT_NE(error.find("font"), std::string::npos) << error;
}

// Runs the scene in a real window. Input is pushed into SDL's own queue and picked up by the next
// runner step, so the tests pass through the same event translation as a user's input.
class Window : public Drawing {
  protected:
    std::uint32_t windowId = 0;
    void SetUp() override {
        Drawing::SetUp();
        if (std::getenv("DISPLAY") == nullptr) {
            // Where a display is promised, its absence is a failure; a skip there would let all
            // the window tests go unrun unnoticed.
            if (std::getenv("BEAVER_REQUIRE_DISPLAY") != nullptr) {
                FAIL() << "no display although one was provided";
            }
            GTEST_SKIP() << "needs a display (run through tests/with_display)";
        }
    }
    // Returns a plain pointer to a frontend that the engine owns from here on, or null when
    // opening failed. extraHeight makes the window taller than the scene's shape, which produces
    // bars.
    SdlFrontend* openWindow(int scale, int extraHeight = 0) {
        options.windowWidth = 640 * scale;
        options.windowHeight = 360 * scale + extraHeight;
        std::string error;
        auto frontend = SdlFrontend::open(options, &error);
        EXPECT_NE(frontend, nullptr) << error;
        SdlFrontend* raw = frontend.get();
        if (frontend) {
            // Read before the move below, after which the local pointer is empty. The pushed
            // events carry this id.
            windowId = frontend->windowId();
            engine().setFrontend(std::move(frontend));
        }
        return raw;
    }
    // Takes window pixels, not logical ones: SDL's renderer rescales the event on its way into the
    // queue.
    void pushMouse(Uint32 type, int x, int y) {
        SDL_Event event{};
        // SDL rescales mouse coordinates only for events that belong to the renderer's own window.
        event.button.windowID = windowId;
        event.type = type;
        event.button.button = SDL_BUTTON_LEFT;
        event.button.state = type == SDL_MOUSEBUTTONDOWN ? SDL_PRESSED : SDL_RELEASED;
        event.button.x = x;
        event.button.y = y;
        // Any id but SDL_TOUCH_MOUSEID would do; events with that one are ignored by the frontend.
        event.button.which = 0;
        SDL_PushEvent(&event);
    }
};

TEST_F(Window, ScreenshotOfTheWindowShowsTheSceneScaledToTheWindow) {
    buildScene();
    SdlFrontend* window = openWindow(2);
    ASSERT_NE(window, nullptr);
    runner.step();
    // The request is only stored here; the frame presented by the following step is the one that
    // is saved.
    window->requestScreenshot((dir / "window.png").string());
    runner.step();
    // Checked before the file is read, so a failed save is reported as such and not as an
    // unreadable picture.
    ASSERT_EQ(window->screenshotsSaved(), 1);
    expectSceneColours(Picture(dir / "window.png"), 2);
}

TEST_F(Window, MouseAndTouchTapTheButtonAtLogicalCoordinates) {
    buildScene();
    GameObject& canvas = *engine().findObject("Canvas");
    GameObject& ok = element(canvas, "Ok", {200, 40, 100, 50});  // y down: 270..320
    ok.addComponent<ui::Image>();
    int clicks = 0;
    ok.addComponent<ui::Button>().onClick.attach([&] { ++clicks; }).release();
    ASSERT_NE(openWindow(2), nullptr);
    runner.step();

    // Window pixels are twice the logical ones.
    pushMouse(SDL_MOUSEBUTTONDOWN, 2 * 250, 2 * 295);
    // Press and release wait in the queue together and are handled in order within a single turn.
    pushMouse(SDL_MOUSEBUTTONUP, 2 * 250, 2 * 295);
    runner.step();
    EXPECT_EQ(clicks, 1);
    // Where the logical point would be if nothing were scaled: beside the button.
    pushMouse(SDL_MOUSEBUTTONDOWN, 250, 295);
    // At scale 2 this is about logical (125, 147), outside the button, which spans x 200 to 300
    // and y 270 to 320.
    pushMouse(SDL_MOUSEBUTTONUP, 250, 295);
    runner.step();
    EXPECT_EQ(clicks, 1);

    SDL_Event finger{};
    finger.tfinger.windowID = windowId;
    finger.tfinger.fingerId = 7;
    // Touch positions are fractions of the area: multiplied by 640 and 360 they give (250, 295),
    // the middle of the button.
    finger.tfinger.x = 250.0F / 640;
    finger.tfinger.y = 295.0F / 360;
    finger.type = SDL_FINGERDOWN;
    SDL_PushEvent(&finger);
    // SDL_PushEvent copies the event, so the same variable can be changed and pushed again.
    finger.type = SDL_FINGERUP;
    SDL_PushEvent(&finger);
    runner.step();
    // One more click and not two: the finger's tap counted once.
    EXPECT_EQ(clicks, 2);
}

TEST_F(Window, TallerWindowKeepsTheShapeWithBarsAndMapsTapsInsideTheScene) {
    buildScene();
    GameObject& canvas = *engine().findObject("Canvas");
    GameObject& ok = element(canvas, "Ok", {200, 40, 100, 50});
    ok.addComponent<ui::Image>().color = {255, 0, 255, 255};
    int clicks = 0;
    ok.addComponent<ui::Button>().onClick.attach([&] { ++clicks; }).release();
    // 1280 x 1000: the scene is scaled by 2 to 1280 x 720 with 140-pixel bars above and
    // below.
    SdlFrontend* window = openWindow(2, 280);
    ASSERT_NE(window, nullptr);
    runner.step();
    window->requestScreenshot((dir / "tall.png").string());
    runner.step();
    const Picture shot(dir / "tall.png");
    ASSERT_TRUE(shot.loaded());
    ASSERT_EQ(shot.height(), 1000);
    // Without the bar and the scale, (200, 240) is logical (100, 50), the same red point that the
    // scene check uses.
    EXPECT_TRUE(near(shot.at(200, 140 + 100), {220, 0, 0})) << "red panel below the top bar";
    EXPECT_TRUE(near(shot.at(2 * 250, 140 + 2 * 295), {255, 0, 255})) << "the button";
    // Row 100 is inside the 140-pixel bar. Had the scene started at the window's top, this would
    // be logical (100, 50) and therefore red.
    EXPECT_FALSE(near(shot.at(200, 100), {220, 0, 0})) << "the bar is not the scene";

    // Taking off the bar and halving leads back to logical (250, 295), so the tap hits only if the
    // bar is accounted for.
    pushMouse(SDL_MOUSEBUTTONDOWN, 2 * 250, 140 + 2 * 295);
    pushMouse(SDL_MOUSEBUTTONUP, 2 * 250, 140 + 2 * 295);
    runner.step();
    EXPECT_EQ(clicks, 1);
}

TEST_F(Window, TypedTextAndClosingTheWindowReachTheEngine) {
    buildScene();
    GameObject& canvas = *engine().findObject("Canvas");
    GameObject& object = element(canvas, "Name", {20, 100, 200, 40});
    object.addComponent<ui::Image>();
    auto& field = object.addComponent<ui::InputField>();
    ASSERT_NE(openWindow(1), nullptr);
    runner.step();
    // Typed text goes to the selected object, so the field is selected before the events are
    // handled.
    ui::UiSystem::find(engine())->setSelected(&object);

    SDL_Event typed{};
    typed.type = SDL_TEXTINPUT;
    typed.text.windowID = windowId;
    // UTF-8 needs 3 + 3 + 1 bytes plus the closing zero, 8 in all, well within the event's 32-byte
    // buffer.
    std::strcpy(typed.text.text, "河狸!");
    SDL_PushEvent(&typed);
    SDL_Event key{};
    key.type = SDL_KEYDOWN;
    key.key.windowID = windowId;
    key.key.keysym.sym = SDLK_BACKSPACE;
    SDL_PushEvent(&key);
    runner.step();
    // Backspace was queued after the text and removed just the exclamation mark, so the two kinds
    // of event kept their order within the turn.
    EXPECT_EQ(field.text(), "河狸");

    // Escape reaches the device keys for the turn it went down in.
    SDL_Event escape{};
    escape.type = SDL_KEYDOWN;
    escape.key.windowID = windowId;
    escape.key.keysym.sym = SDLK_ESCAPE;
    SDL_PushEvent(&escape);
    // Counts the turns in which the key is reported as newly pressed. It is updated in two turns,
    // so a count of 1 shows that the report lasts one turn.
    struct Watch : Component {
        int downs = 0;
        void onUpdate() override {
            downs += device::Device::of(engine()).keyDown(device::Key::escape) ? 1 : 0;
        }
    };
    auto& watch = canvas.addComponent<Watch>();
    runner.step();
    runner.step();
    EXPECT_EQ(watch.downs, 1);
    // No SDL_KEYUP was pushed, so the key still counts as held after the second turn.
    EXPECT_TRUE(device::Device::of(engine()).key(device::Key::escape));
    EXPECT_EQ(device::Device::of(engine()).platform(), device::PlatformKind::desktop);

    SDL_Event quit{};
    quit.type = SDL_QUIT;
    SDL_PushEvent(&quit);
    // The quit event is handled at the beginning of this turn, and the engine reports it once the
    // step is done.
    runner.step();
    EXPECT_TRUE(engine().hasQuit());
}

}  // namespace
}  // namespace platform::engine::sdl
