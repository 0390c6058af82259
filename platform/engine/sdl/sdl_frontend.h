#pragma once
// The desktop front end: an SDL2 window that draws each frame's draw list (sprites, UI,
// text through SDL2_ttf with a CJK font, pictures through SDL2_image) at the fixed
// logical resolution, scaled to the window with bars where the shapes differ, and that
// turns mouse, touch, keys and typed text into the UI's input events (one tap is one
// tap whether it came from the mouse or a finger). Escape and a phone's back and home
// buttons also reach the device keys (device/device.h), and the device learns the
// platform kind. Closing the window quits the engine; minimising it sends the pause
// notice.
//
// SDL's video is taken by open() and given back by the destructor (counted by SDL, so
// an audio backend on SDL may live beside it): one window per process at a time. Game
// thread only (the thread that opened it).

#include <cstdint>
#include <memory>
#include <string>

#include "platform/engine/frontend.h"

namespace platform::engine::sdl {

namespace detail {
class Window;
}

struct SdlOptions {
    std::string title = "engine";
    int logicalWidth = 960;  // the resolution the UI and the world are laid out at
    int logicalHeight = 540;
    int windowWidth = 960;  // the window's initial size in screen pixels
    int windowHeight = 540;
    std::string fontPath = "/usr/share/fonts/truetype/wqy/wqy-microhei.ttc";
    // Pictures are <dir>/<name> when the name has an extension (a data path such as
    // "pictures/coin.png"), else <dir>/<name>.png.
    std::string pictureDirectory;
    bool softwareRenderer = true;  // the one that works everywhere, a virtual display too
};

class SdlFrontend final : public Frontend {
  public:
    // Opens the window; nullptr, with the reason in `error` and in the log, when SDL, the
    // window, the renderer or the font cannot be had.
    static std::unique_ptr<SdlFrontend> open(const SdlOptions& options,
                                             std::string* error = nullptr);
    ~SdlFrontend() override;
    SdlFrontend(const SdlFrontend&) = delete;
    SdlFrontend& operator=(const SdlFrontend&) = delete;

    void beginTurn(Engine& engine) override;
    void present(Engine& engine) override;

    // Saves the next presented frame, as the window shows it, to a PNG file at `path`.
    void requestScreenshot(std::string path);
    // The SDL id of the window (what SDL events carry).
    std::uint32_t windowId() const;
    // Screenshots written so far, and whether the last attempt failed.
    int screenshotsSaved() const;
    bool screenshotFailed() const;

  private:
    explicit SdlFrontend(std::unique_ptr<detail::Window> window);
    std::unique_ptr<detail::Window> window_;
};

// Draws the engine's current frame into a picture of the logical size, without a window
// (for headless screenshots), and saves it as PNG. False, with a logged reason, on
// failure.
bool renderToPng(Engine& engine, const std::string& path, const SdlOptions& options);

}  // namespace platform::engine::sdl
