#pragma once
// For window tests that look at what was drawn: the frame a window presents next, saved
// as PNG and read back as pixels. Game thread (the runner's).

#include <SDL.h>
#include <SDL_image.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/engine/headless_runner.h"
#include "platform/engine/sdl/sdl_frontend.h"

namespace platform::engine::sdl::testing {

struct Rgb {
    int r, g, b;
};

class Pixels {
  public:
    int width() const { return width_; }
    int height() const { return height_; }
    Rgb at(int x, int y) const {
        const std::uint32_t p = argb_.at(static_cast<std::size_t>(y * width_ + x));
        return Rgb{static_cast<int>((p >> 16) & 0xff), static_cast<int>((p >> 8) & 0xff),
                   static_cast<int>(p & 0xff)};
    }

    // Throws std::runtime_error when the file cannot be read as a picture.
    static Pixels read(const std::filesystem::path& png) {
        SDL_Surface* loaded = IMG_Load(png.c_str());
        if (loaded == nullptr) {
            throw std::runtime_error("cannot read " + png.string() + ": " + IMG_GetError());
        }
        SDL_Surface* converted = SDL_ConvertSurfaceFormat(loaded, SDL_PIXELFORMAT_ARGB8888, 0);
        SDL_FreeSurface(loaded);
        if (converted == nullptr) {
            throw std::runtime_error("cannot convert " + png.string());
        }
        Pixels pixels;
        pixels.width_ = converted->w;
        pixels.height_ = converted->h;
        pixels.argb_.resize(static_cast<std::size_t>(converted->w * converted->h));
        for (int y = 0; y < converted->h; ++y) {
            std::memcpy(&pixels.argb_[static_cast<std::size_t>(y * converted->w)],
                        static_cast<const std::uint8_t*>(converted->pixels) + y * converted->pitch,
                        static_cast<std::size_t>(converted->w) * 4);
        }
        SDL_FreeSurface(converted);
        return pixels;
    }

  private:
    int width_ = 0;
    int height_ = 0;
    std::vector<std::uint32_t> argb_;
};

// The frame `window` presents in the runner's next turn. Throws std::runtime_error when no
// screenshot was saved.
inline Pixels screenshot(HeadlessRunner& runner, SdlFrontend& window, const std::string& name) {
    const std::filesystem::path shot =
        std::filesystem::temp_directory_path() / (name + "_" + std::to_string(::getpid()) + ".png");
    const int before = window.screenshotsSaved();
    window.requestScreenshot(shot.string());
    runner.step();
    if (window.screenshotsSaved() != before + 1) {
        throw std::runtime_error("no screenshot was saved");
    }
    Pixels pixels = Pixels::read(shot);
    std::filesystem::remove(shot);
    return pixels;
}

}  // namespace platform::engine::sdl::testing
