/*
 * Connects an engine to an SDL window: each turn the queued SDL events become UI input, device key
 * changes and engine notices, and each presented frame is built as a draw list, drawn and shown.
 * SdlFrontend forwards its calls to detail::Window, which owns the SDL handles and is handed out
 * only after its open() succeeded. The logical size ties the two halves together: present takes it
 * from the draw list, and the next beginTurn sizes the UI and maps pointers with it. renderToPng
 * draws the same kind of list into a memory surface instead.
 */
#include "platform/engine/sdl/sdl_frontend.h"

// How this file is organised: SDL's process state (init and quit), the window with its
// renderer and drawer, the event translation of beginTurn, presenting and screenshots,
// and the window-less PNG rendering.

#include <SDL.h>
#include <SDL_image.h>
#include <SDL_ttf.h>

#include <optional>

#include "platform/engine/device/device.h"
#include "platform/engine/engine.h"
#include "platform/engine/render/draw_list_builder.h"
#include "platform/engine/sdl/detail/drawer.h"
#include "platform/engine/ui/ui_system.h"
#include "platform/log/log.h"

namespace platform::engine::sdl {
namespace detail {
namespace {

// SDL's libraries, initialised for as long as this lives. Subsystems are counted by SDL,
// so the audio backend (which holds SDL's audio) and this can come and go in any order.
class Libraries {
  public:
    // Stops at the first failure and keeps its reason for error(). subsystems_ and ttf_ record
    // what was really started, so the destructor undoes just that. Passing 0 starts no SDL
    // subsystem, only the font and picture libraries.
    explicit Libraries(std::uint32_t sdlSubsystems) : subsystems_(sdlSubsystems) {
        if (subsystems_ != 0 && SDL_InitSubSystem(subsystems_) != 0) {
            error_ = std::string("SDL_InitSubSystem: ") + SDL_GetError();
            // Cleared so that the destructor does not give back a count that was never taken.
            subsystems_ = 0;
            return;
        }
        if (TTF_Init() != 0) {
            error_ = std::string("TTF_Init: ") + TTF_GetError();
            return;
        }
        ttf_ = true;
        // IMG_Init returns the set of loaders that are ready, so success is the PNG bit being
        // present, not a zero result.
        if ((IMG_Init(IMG_INIT_PNG) & IMG_INIT_PNG) == 0) {
            error_ = std::string("IMG_Init: ") + IMG_GetError();
        }
    }
    ~Libraries() {
        // IMG_Quit is left out: it is not counted and others may still load pictures; the
        // PNG loader it keeps is freed at exit.
        if (ttf_) {
            TTF_Quit();  // counted
        }
        if (subsystems_ != 0) {
            SDL_QuitSubSystem(subsystems_);
        }
    }
    // A copy would quit the same libraries a second time when destroyed.
    Libraries(const Libraries&) = delete;
    Libraries& operator=(const Libraries&) = delete;

    const std::string& error() const { return error_; }

  private:
    std::uint32_t subsystems_;
    std::string error_;
    bool ttf_ = false;
};

// Keys the UI handles as keys; nullopt means the UI gets no key event. Characters are missing on
// purpose of the split in translate: they arrive as SDL_TEXTINPUT.
std::optional<ui::Key> keyOf(SDL_Keycode code) {
    switch (code) {
        case SDLK_BACKSPACE:
            return ui::Key::backspace;
        case SDLK_DELETE:
            return ui::Key::del;
        case SDLK_RETURN:
        case SDLK_KP_ENTER:
            return ui::Key::enter;
        case SDLK_ESCAPE:
        case SDLK_AC_BACK:
            return ui::Key::escape;
        case SDLK_TAB:
            return ui::Key::tab;
        case SDLK_LEFT:
            return ui::Key::left;
        case SDLK_RIGHT:
            return ui::Key::right;
        case SDLK_UP:
            return ui::Key::up;
        case SDLK_DOWN:
            return ui::Key::down;
        case SDLK_HOME:
        case SDLK_AC_HOME:
            return ui::Key::home;
        case SDLK_END:
            return ui::Key::end;
        default:
            return std::nullopt;
    }
}

// The device keys: Escape (a phone's back button) and a phone's home button. The
// keyboard's Home key stays a text-editing key.
std::optional<device::Key> deviceKeyOf(SDL_Keycode code) {
    switch (code) {
        case SDLK_ESCAPE:
        case SDLK_AC_BACK:
            return device::Key::escape;
        case SDLK_AC_HOME:
            return device::Key::home;
        default:
            return std::nullopt;
    }
}

// Every name other than the two phone systems counts as desktop, so "Linux" and "Windows" give the
// same kind.
device::PlatformKind platformKind() {
    const std::string_view name = SDL_GetPlatform();
    if (name == "Android") {
        return device::PlatformKind::android;
    }
    if (name == "iOS") {
        return device::PlatformKind::iOS;
    }
    return device::PlatformKind::desktop;
}

// Saves what `renderer` holds now, `width` x `height` pixels from its top-left corner.
bool savePixels(SDL_Renderer* renderer, int width, int height, const std::string& path) {
    // The surface has the same pixel format that is asked of SDL_RenderReadPixels below, so the
    // frame is read straight into its rows.
    SDL_Surface* surface =
        SDL_CreateRGBSurfaceWithFormat(0, width, height, 32, SDL_PIXELFORMAT_ARGB8888);
    if (surface == nullptr) {
        log::error("sdl: screenshot surface: {}", SDL_GetError());
        return false;
    }
    const SDL_Rect all{0, 0, width, height};
    bool saved = SDL_RenderReadPixels(renderer, &all, SDL_PIXELFORMAT_ARGB8888, surface->pixels,
                                      surface->pitch) == 0;
    if (!saved) {
        log::error("sdl: reading the frame for '{}' failed: {}", path, SDL_GetError());
    } else if (IMG_SavePNG(surface, path.c_str()) != 0) {
        log::error("sdl: writing screenshot '{}' failed: {}", path, IMG_GetError());
        saved = false;
    }
    // Reached after a failed read or write as well, so the surface is released on each path that
    // created it.
    SDL_FreeSurface(surface);
    return saved;
}

}  // namespace

class Window {
  public:
    explicit Window(const SdlOptions& options) : options_(options), libraries_(SDL_INIT_VIDEO) {}
    // The order matters: the drawer uses the renderer, and the renderer belongs to the window. The
    // null checks cover an open() that stopped halfway.
    ~Window() {
        drawer_.reset();
        if (renderer_ != nullptr) {
            SDL_DestroyRenderer(renderer_);
        }
        if (window_ != nullptr) {
            SDL_DestroyWindow(window_);
        }
    }
    Window(const Window&) = delete;
    Window& operator=(const Window&) = delete;

    // Returns an empty string on success, else the reason. Whatever was created before a failure
    // stays in the members, and the destructor releases it.
    std::string open() {
        if (!libraries_.error().empty()) {
            return libraries_.error();
        }
        SDL_SetHint(SDL_HINT_TOUCH_MOUSE_EVENTS, "0");  // fingers are read as fingers
        // SDL reads this hint when a texture is created, so it has to be set before the drawer
        // makes its first one.
        SDL_SetHint(SDL_HINT_RENDER_SCALE_QUALITY, "linear");
        window_ =
            SDL_CreateWindow(options_.title.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED,
                             options_.windowWidth, options_.windowHeight, SDL_WINDOW_RESIZABLE);
        if (window_ == nullptr) {
            return std::string("SDL_CreateWindow: ") + SDL_GetError();
        }
        // Waiting for the display's refresh is requested only together with the accelerated
        // renderer.
        const std::uint32_t flags = options_.softwareRenderer
                                        ? SDL_RENDERER_SOFTWARE
                                        : SDL_RENDERER_ACCELERATED | SDL_RENDERER_PRESENTVSYNC;
        renderer_ = SDL_CreateRenderer(window_, -1, flags);
        if (renderer_ == nullptr) {
            return std::string("SDL_CreateRenderer: ") + SDL_GetError();
        }
        // The stored size starts at 0 x 0, so a non-zero size is passed on to SDL here, and the
        // first beginTurn already finds it.
        setLogicalSize(options_.logicalWidth, options_.logicalHeight);
        drawer_ = std::make_unique<Drawer>(renderer_, options_.fontPath, options_.pictureDirectory);
        // A font that cannot be opened makes the whole open fail, whereas renderToPng does not ask
        // and carries on.
        if (!drawer_->hasFont()) {
            return "font '" + options_.fontPath + "' cannot be opened";
        }
        // Turns on the SDL_TEXTINPUT events that translate passes on as typed text.
        SDL_StartTextInput();
        return {};
    }

    // The UI system is fetched before the events are read, because translate pushes into it. The
    // queue is drained completely, so input that piled up since the last turn is handled in this
    // one.
    void beginTurn(Engine& engine) {
        ui::UiSystem& ui = ui::UiSystem::install(
            engine, {static_cast<float>(logicalWidth_), static_cast<float>(logicalHeight_)});
        // The platform cannot change while the window lives, so the device is told once.
        if (!platformTold_) {
            device::Device::of(engine).setPlatform(platformKind());
            platformTold_ = true;
        }
        SDL_Event event;
        while (SDL_PollEvent(&event) != 0) {
            translate(engine, ui, event);
        }
    }

    // The logical size is brought in line with the list before drawing, so a list of a new size is
    // scaled to the window correctly in its own frame.
    void present(Engine& engine) {
        const render::DrawList list = render::buildDrawList(engine);
        setLogicalSize(static_cast<int>(list.width), static_cast<int>(list.height));
        drawer_->render(list);
        // The picture has to be read between drawing and presenting: after SDL_RenderPresent the
        // contents of the back buffer are undefined.
        if (screenshotPath_) {
            takeScreenshot(*screenshotPath_);
            // Cleared even when saving failed, so a request is tried for one frame and not
            // repeated.
            screenshotPath_.reset();
        }
        SDL_RenderPresent(renderer_);
    }

    // A second request before the next present replaces the first.
    void requestScreenshot(std::string path) { screenshotPath_ = std::move(path); }
    int saved() const { return saved_; }
    std::uint32_t id() const { return SDL_GetWindowID(window_); }
    bool failed() const { return failed_; }

  private:
    // Keeps the stored size and SDL's in step; both are needed, since SDL scales the drawing and
    // the mouse while the stored size maps fingers and flips y. An unchanged size costs no SDL
    // call.
    void setLogicalSize(int width, int height) {
        if (width == logicalWidth_ && height == logicalHeight_) {
            return;
        }
        logicalWidth_ = width;
        logicalHeight_ = height;
        SDL_RenderSetLogicalSize(renderer_, width, height);
    }

    // Logical pixels (y down) to canvas units (y up).
    ui::Vec2 canvasPoint(float x, float y) const {
        // With a logical height of 540, a point at y = 100 from the top becomes 440 from the
        // bottom.
        return {x, static_cast<float>(logicalHeight_) - y};
    }

    void translate(Engine& engine, ui::UiSystem& ui, const SDL_Event& event) {
        switch (event.type) {
            case SDL_QUIT:
                engine.requestQuit();
                break;
            // Phones report leaving through these application events and desktops through
            // minimising below; both end in the same pause notice, true on leaving and false on
            // return.
            case SDL_APP_WILLENTERBACKGROUND:
                engine.sendApplicationPause(true);
                break;
            case SDL_APP_DIDENTERFOREGROUND:
                engine.sendApplicationPause(false);
                break;
            case SDL_WINDOWEVENT:
                if (event.window.event == SDL_WINDOWEVENT_MINIMIZED) {
                    engine.sendApplicationPause(true);
                } else if (event.window.event == SDL_WINDOWEVENT_RESTORED) {
                    engine.sendApplicationPause(false);
                }
                break;
            // The renderer has already turned mouse coordinates into logical pixels.
            case SDL_MOUSEBUTTONDOWN:
            case SDL_MOUSEBUTTONUP:
                // Mouse events that SDL derives from touches are dropped here too, so a tap cannot
                // count both as a finger and as a mouse click. Other mouse buttons are ignored.
                if (event.button.which != SDL_TOUCH_MOUSEID &&
                    event.button.button == SDL_BUTTON_LEFT) {
                    const ui::Vec2 at = canvasPoint(static_cast<float>(event.button.x),
                                                    static_cast<float>(event.button.y));
                    ui.push(event.type == SDL_MOUSEBUTTONDOWN ? ui::InputEvent::pointerDown(at)
                                                              : ui::InputEvent::pointerUp(at));
                }
                break;
            // Moves are passed on whether or not a button is held.
            case SDL_MOUSEMOTION:
                if (event.motion.which != SDL_TOUCH_MOUSEID) {
                    ui.push(ui::InputEvent::pointerMove(canvasPoint(
                        static_cast<float>(event.motion.x), static_cast<float>(event.motion.y))));
                }
                break;
            // Fingers come normalised to the logical area; each is a pointer of its own,
            // numbered after the mouse.
            case SDL_FINGERDOWN:
            case SDL_FINGERUP:
            case SDL_FINGERMOTION: {
                // On a 960x540 logical area, a finger at (0.25, 0.25) is at logical (240, 135),
                // which is canvas point (240, 405).
                const ui::Vec2 at =
                    canvasPoint(event.tfinger.x * static_cast<float>(logicalWidth_),
                                event.tfinger.y * static_cast<float>(logicalHeight_));
                // SDL's finger ids are 64 bits wide; the low 16 are kept so the number fits an
                // int. Finger 7 becomes pointer 8, and the result lies between 1 and 65536.
                const int pointer = 1 + static_cast<int>(event.tfinger.fingerId & 0xffff);
                if (event.type == SDL_FINGERDOWN) {
                    ui.push(ui::InputEvent::pointerDown(at, pointer));
                } else if (event.type == SDL_FINGERUP) {
                    ui.push(ui::InputEvent::pointerUp(at, pointer));
                } else {
                    ui.push(ui::InputEvent::pointerMove(at, pointer));
                }
                break;
            }
            case SDL_KEYDOWN:
                // The two lookups are independent: Backspace reaches only the UI, while Escape
                // reaches both the UI and the device. Key repeats are not filtered, so a held
                // Backspace keeps arriving.
                if (const auto key = keyOf(event.key.keysym.sym)) {
                    ui.push(ui::InputEvent::keyDown(*key));
                }
                if (const auto key = deviceKeyOf(event.key.keysym.sym)) {
                    device::Device::of(engine).press(*key);
                }
                break;
            // Only the device keys are told of a release; the UI receives key presses alone.
            case SDL_KEYUP:
                if (const auto key = deviceKeyOf(event.key.keysym.sym)) {
                    device::Device::of(engine).release(*key);
                }
                break;
            case SDL_TEXTINPUT:
                // The text is UTF-8, and one event may carry several characters.
                ui.push(ui::InputEvent::typed(event.text.text));
                break;
            default:
                break;
        }
    }

    void takeScreenshot(const std::string& path) {
        // The whole window as shown: drop the logical scaling while reading.
        SDL_RenderSetLogicalSize(renderer_, 0, 0);
        int width = 0;
        int height = 0;
        // This is the size in real output pixels, so the picture includes the bars and follows a
        // resized window.
        SDL_GetRendererOutputSize(renderer_, &width, &height);
        const bool ok = savePixels(renderer_, width, height, path);
        // Restored whether or not saving worked. Otherwise later frames would be drawn unscaled,
        // and setLogicalSize would not repair it, because the stored size has not changed.
        SDL_RenderSetLogicalSize(renderer_, logicalWidth_, logicalHeight_);
        if (ok) {
            ++saved_;
            log::info("sdl: screenshot saved to '{}' ({}x{})", path, width, height);
        }
        failed_ = !ok;
    }

    SdlOptions options_;
    bool platformTold_ = false;
    // Members are destroyed after the destructor's body, so SDL is still running while the
    // renderer and window are being destroyed.
    Libraries libraries_;
    SDL_Window* window_ = nullptr;
    SDL_Renderer* renderer_ = nullptr;
    std::unique_ptr<Drawer> drawer_;
    // The size last given to SDL, 0 x 0 until open() sets it.
    int logicalWidth_ = 0;
    int logicalHeight_ = 0;
    std::optional<std::string> screenshotPath_;
    int saved_ = 0;
    bool failed_ = false;
};

}  // namespace detail

// On failure the local window is destroyed on return, which closes whatever open() had managed to
// create.
std::unique_ptr<SdlFrontend> SdlFrontend::open(const SdlOptions& options, std::string* error) {
    auto window = std::make_unique<detail::Window>(options);
    const std::string failure = window->open();
    if (!failure.empty()) {
        log::error("sdl: the window cannot be opened: {}", failure);
        if (error != nullptr) {
            *error = failure;
        }
        return nullptr;
    }
    // The constructor is private and std::make_unique cannot call it, hence the plain new.
    return std::unique_ptr<SdlFrontend>(new SdlFrontend(std::move(window)));
}

SdlFrontend::SdlFrontend(std::unique_ptr<detail::Window> window) : window_(std::move(window)) {}
// Defined here because deleting detail::Window needs its full definition, which the header only
// declares.
SdlFrontend::~SdlFrontend() = default;

void SdlFrontend::beginTurn(Engine& engine) {
    window_->beginTurn(engine);
}

void SdlFrontend::present(Engine& engine) {
    window_->present(engine);
}

void SdlFrontend::requestScreenshot(std::string path) {
    window_->requestScreenshot(std::move(path));
}

std::uint32_t SdlFrontend::windowId() const {
    return window_->id();
}

int SdlFrontend::screenshotsSaved() const {
    return window_->saved();
}

bool SdlFrontend::screenshotFailed() const {
    return window_->failed();
}

// The picture's size comes from the draw list, not from the options; of those, only the font path
// and the picture directory are used.
bool renderToPng(Engine& engine, const std::string& path, const SdlOptions& options) {
    // No video driver is needed to draw into a picture.
    detail::Libraries libraries(0);
    if (!libraries.error().empty()) {
        log::error("sdl: {}", libraries.error());
        return false;
    }
    const render::DrawList list = render::buildDrawList(engine);
    const int width = static_cast<int>(list.width);
    const int height = static_cast<int>(list.height);
    SDL_Surface* target =
        SDL_CreateRGBSurfaceWithFormat(0, width, height, 32, SDL_PIXELFORMAT_ARGB8888);
    if (target == nullptr) {
        log::error("sdl: picture {}x{}: {}", width, height, SDL_GetError());
        return false;
    }
    SDL_Renderer* renderer = SDL_CreateSoftwareRenderer(target);
    bool ok = renderer != nullptr;
    if (ok) {
        {
            // The inner block ends the drawer's life while the renderer it was given still exists.
            detail::Drawer drawer(renderer, options.fontPath, options.pictureDirectory);
            drawer.render(list);
        }
        // SDL may hold drawing commands back in a batch; without the flush the surface could be
        // saved before they are carried out.
        SDL_RenderFlush(renderer);
        ok = IMG_SavePNG(target, path.c_str()) == 0;
        if (!ok) {
            log::error("sdl: writing '{}' failed: {}", path, IMG_GetError());
        }
        SDL_DestroyRenderer(renderer);
    } else {
        log::error("sdl: software renderer: {}", SDL_GetError());
    }
    // Freed last, since the software renderer draws into this surface until it is destroyed.
    SDL_FreeSurface(target);
    return ok;
}

}  // namespace platform::engine::sdl
