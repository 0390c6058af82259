#pragma once
// Draws a draw list with an SDL renderer (a window's or a picture's): the caches of
// loaded pictures, fonts per size and style, and rendered texts live here. Game thread.

#include <SDL.h>
#include <SDL_ttf.h>

#include <map>
#include <string>
#include <tuple>
#include <vector>

#include "platform/engine/render/draw_list.h"
#include "platform/engine/render/renderer.h"

namespace platform::engine::sdl::detail {

class Drawer final : public render::Renderer {
  public:
    // `renderer` must outlive the drawer.
    Drawer(SDL_Renderer* renderer, std::string fontPath, std::string pictureDirectory);
    ~Drawer() override;
    Drawer(const Drawer&) = delete;
    Drawer& operator=(const Drawer&) = delete;

    // Whether the font could be opened (text is skipped without it).
    bool hasFont();
    void render(const render::DrawList& list) override;

  private:
    struct Piece {
        std::string text;
        ui::TextStyle style;
        int width = 0;
        int height = 0;
    };
    struct Line {
        std::vector<Piece> pieces;
        int width = 0;
        int height = 0;
    };

    TTF_Font* font(int size, bool bold, bool italic);
    SDL_Texture* picture(const std::string& name);
    SDL_Texture* textTexture(const Piece& piece);
    int measure(const std::string& text, const ui::TextStyle& style, int* height);
    std::vector<Line> layout(const render::DrawCommand& command);
    static bool fitsIn(const std::vector<Line>& lines, const render::PixelRect& box);
    void fill(const render::DrawCommand& command);
    void drawPicture(const render::DrawCommand& command);
    void drawText(const render::DrawCommand& command);
    void evictUnused();

    SDL_Renderer* renderer_;
    std::string fontPath_;
    std::string pictureDirectory_;
    bool fontMissing_ = false;
    std::map<std::tuple<int, bool, bool>, TTF_Font*> fonts_;
    std::map<std::string, SDL_Texture*> pictures_;  // nullptr: could not be loaded
    struct CachedText {
        SDL_Texture* texture = nullptr;
        std::uint64_t usedInFrame = 0;
    };
    std::map<std::string, CachedText> texts_;
    std::map<std::string, std::pair<int, int>> measures_;
    std::uint64_t frame_ = 0;
};

}  // namespace platform::engine::sdl::detail
