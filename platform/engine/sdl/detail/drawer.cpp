/*
 * Draws a frame's list of commands through an SDL renderer, keeping what is costly to make: opened
 * fonts, loaded pictures, measured characters and rendered texts. A frame is cleared and then
 * drawn in the order of the list, so later commands lie over earlier ones. Text takes the longest
 * path: it is broken into lines by measured width, shrunk if asked to and aligned, and then each
 * stretch of one style is drawn from a cached texture. A frame counter tells which of those
 * textures have gone unused. Presenting the frame is not done here.
 */
#include "platform/engine/sdl/detail/drawer.h"

// How this file is organised: caches (fonts, pictures, text textures), then the three
// kinds of drawing (fill, picture, text with its line layout).

#include <SDL_image.h>
#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <filesystem>

#include "platform/log/log.h"
#include "platform/text/utf8.h"

namespace platform::engine::sdl::detail {
namespace {

// Rendered texts unused for this many frames are freed.
constexpr std::uint64_t kTextKeepFrames = 120;

SDL_FRect toSdl(const render::PixelRect& r) {
    return {r.x, r.y, r.width, r.height};
}

// Size, style and colour all shape the rendered texture, so all are part of its key. The text
// comes last so that a '|' inside it cannot be taken for a separator.
std::string textKey(const std::string& text, const ui::TextStyle& style) {
    return fmt::format("{}|{}|{}|{}|{}", style.size, style.bold, style.italic, style.color.toHex(),
                       text);
}

}  // namespace

Drawer::Drawer(SDL_Renderer* renderer, std::string fontPath, std::string pictureDirectory)
    : renderer_(renderer),
      fontPath_(std::move(fontPath)),
      pictureDirectory_(std::move(pictureDirectory)) {}

// The renderer must still exist here, as destroying it frees its textures too, and SDL_ttf must
// not be shut down before the fonts are closed. The renderer itself is left to its owner.
Drawer::~Drawer() {
    for (auto& [key, cached] : texts_) {
        SDL_DestroyTexture(cached.texture);
    }
    for (auto& [name, texture] : pictures_) {
        if (texture != nullptr) {
            SDL_DestroyTexture(texture);
        }
    }
    for (auto& [key, opened] : fonts_) {
        TTF_CloseFont(opened);
    }
}

// ---- caches ----

TTF_Font* Drawer::font(int size, bool bold, bool italic) {
    // One failed opening turns off text for good, even in sizes already open, so a missing font is
    // logged once and not in each frame.
    if (fontMissing_) {
        return nullptr;
    }
    size = std::clamp(size, 1, 400);
    const auto key = std::make_tuple(size, bold, italic);
    if (auto it = fonts_.find(key); it != fonts_.end()) {
        return it->second;
    }
    TTF_Font* opened = TTF_OpenFont(fontPath_.c_str(), size);
    if (opened == nullptr) {
        log::error("sdl: font '{}' cannot be opened: {}; texts are not drawn", fontPath_,
                   TTF_GetError());
        fontMissing_ = true;
        return nullptr;
    }
    // In SDL_ttf the style belongs to the opened font, so each mix of size, bold and italic needs
    // an entry of its own.
    TTF_SetFontStyle(opened, (bold ? TTF_STYLE_BOLD : 0) | (italic ? TTF_STYLE_ITALIC : 0));
    fonts_.emplace(key, opened);
    return opened;
}

bool Drawer::hasFont() {
    return font(24, false, false) != nullptr;
}

SDL_Texture* Drawer::picture(const std::string& name) {
    if (auto it = pictures_.find(name); it != pictures_.end()) {
        return it->second;
    }
    SDL_Texture* texture = nullptr;
    // Picture names are asset names, never paths: a name that climbs out of the folder
    // is refused.
    if (name.find("..") != std::string::npos || name.find('\\') != std::string::npos ||
        name.starts_with('/')) {
        log::warning("sdl: picture name '{}' refused", name);
    } else if (pictureDirectory_.empty()) {
        log::warning("sdl: no picture folder; '{}' is drawn as a plain rectangle", name);
    } else {
        // Data names pictures by their path below the asset root ("pictures/coin.png");
        // a bare name means a PNG of that name.
        const bool hasExtension = std::filesystem::path(name).has_extension();
        const std::string path = pictureDirectory_ + "/" + name + (hasExtension ? "" : ".png");
        texture = IMG_LoadTexture(renderer_, path.c_str());
        if (texture == nullptr) {
            log::warning("sdl: picture '{}' cannot be loaded: {}; drawn as a plain rectangle", path,
                         IMG_GetError());
        } else {
            SDL_SetTextureBlendMode(texture, SDL_BLENDMODE_BLEND);
        }
    }
    // A failure is stored too, as null: the warning comes once, and later frames draw the
    // rectangle without trying the file again.
    pictures_.emplace(name, texture);
    return texture;
}

int Drawer::measure(const std::string& text, const ui::TextStyle& style, int* height) {
    // Colour is left out of the key, as it does not change the size.
    const std::string key = fmt::format("{}|{}|{}|{}", style.size, style.bold, style.italic, text);
    if (auto it = measures_.find(key); it != measures_.end()) {
        *height = it->second.second;
        return it->second.first;
    }
    int w = 0;
    int h = 0;
    if (TTF_Font* f = font(style.size, style.bold, style.italic)) {
        TTF_SizeUTF8(f, text.c_str(), &w, &h);
        h = std::max(h, TTF_FontLineSkip(f));
    }
    // Bounds the cache by dropping it whole; whatever is still in use is measured again when next
    // asked for.
    if (measures_.size() > 20000) {
        measures_.clear();
    }
    measures_.emplace(key, std::make_pair(w, h));
    *height = h;
    return w;
}

SDL_Texture* Drawer::textTexture(const Piece& piece) {
    const std::string key = textKey(piece.text, piece.style);
    if (auto it = texts_.find(key); it != texts_.end()) {
        it->second.usedInFrame = frame_;
        return it->second.texture;
    }
    TTF_Font* f = font(piece.style.size, piece.style.bold, piece.style.italic);
    if (f == nullptr) {
        return nullptr;
    }
    // The glyphs are rendered with full alpha and the colour's own alpha is applied to the
    // finished texture below, where it scales the smooth edges along with the rest.
    const ui::Color& c = piece.style.color;
    SDL_Surface* surface =
        TTF_RenderUTF8_Blended(f, piece.text.c_str(), SDL_Color{c.r, c.g, c.b, 255});
    if (surface == nullptr) {
        return nullptr;
    }
    SDL_Texture* texture = SDL_CreateTextureFromSurface(renderer_, surface);
    SDL_FreeSurface(surface);
    if (texture == nullptr) {
        return nullptr;
    }
    SDL_SetTextureBlendMode(texture, SDL_BLENDMODE_BLEND);
    SDL_SetTextureAlphaMod(texture, c.a);
    texts_.emplace(key, CachedText{texture, frame_});
    return texture;
}

void Drawer::evictUnused() {
    for (auto it = texts_.begin(); it != texts_.end();) {
        // render() calls this every 60 frames. A text last used in frame 60 stays at frame 180,
        // where the gap is exactly 120, and is freed at frame 240.
        if (frame_ - it->second.usedInFrame > kTextKeepFrames) {
            SDL_DestroyTexture(it->second.texture);
            it = texts_.erase(it);
        } else {
            ++it;
        }
    }
}

// ---- drawing ----

void Drawer::render(const render::DrawList& list) {
    ++frame_;
    SDL_SetRenderDrawBlendMode(renderer_, SDL_BLENDMODE_NONE);
    SDL_SetRenderDrawColor(renderer_, list.clearColor.r, list.clearColor.g, list.clearColor.b, 255);
    SDL_RenderSetClipRect(renderer_, nullptr);
    SDL_RenderClear(renderer_);
    for (const render::DrawCommand& command : list.commands) {
        // Each command sets the clip or takes it away, so none inherits that of the one before.
        if (command.clipped) {
            const SDL_Rect clip{static_cast<int>(std::floor(command.clip.x)),
                                static_cast<int>(std::floor(command.clip.y)),
                                static_cast<int>(std::ceil(command.clip.width)),
                                static_cast<int>(std::ceil(command.clip.height))};
            if (clip.w <= 0 || clip.h <= 0) {
                continue;
            }
            SDL_RenderSetClipRect(renderer_, &clip);
        } else {
            SDL_RenderSetClipRect(renderer_, nullptr);
        }
        switch (command.kind) {
            case render::DrawKind::fill:
                fill(command);
                break;
            case render::DrawKind::picture:
                drawPicture(command);
                break;
            case render::DrawKind::text:
                drawText(command);
                break;
        }
    }
    SDL_RenderSetClipRect(renderer_, nullptr);
    if (frame_ % 60 == 0) {
        evictUnused();
    }
}

void Drawer::fill(const render::DrawCommand& command) {
    const ui::Color& c = command.color;
    // Set for each fill, since the renderer keeps the mode of whatever was drawn before.
    SDL_SetRenderDrawBlendMode(renderer_, c.a == 255 ? SDL_BLENDMODE_NONE : SDL_BLENDMODE_BLEND);
    SDL_SetRenderDrawColor(renderer_, c.r, c.g, c.b, c.a);
    const SDL_FRect rect = toSdl(command.dest);
    SDL_RenderFillRectF(renderer_, &rect);
}

void Drawer::drawPicture(const render::DrawCommand& command) {
    SDL_Texture* texture = picture(command.picture);
    if (texture == nullptr) {
        fill(command);
        return;
    }
    int w = 0;
    int h = 0;
    SDL_QueryTexture(texture, nullptr, nullptr, &w, &h);
    // The u and v values are fractions of the picture: with a width of 64, u0 0.25 and u1 0.5 give
    // x 16 and width 16. At least one pixel is taken, so a very thin part is not rounded to
    // nothing.
    const SDL_Rect source{
        static_cast<int>(std::lround(command.u0 * static_cast<float>(w))),
        static_cast<int>(std::lround(command.v0 * static_cast<float>(h))),
        std::max(1,
                 static_cast<int>(std::lround((command.u1 - command.u0) * static_cast<float>(w)))),
        std::max(1,
                 static_cast<int>(std::lround((command.v1 - command.v0) * static_cast<float>(h))))};
    // The texture is shared by all commands naming this picture and keeps its last tint, so both
    // are set before each draw.
    SDL_SetTextureColorMod(texture, command.color.r, command.color.g, command.color.b);
    SDL_SetTextureAlphaMod(texture, command.color.a);
    const SDL_FRect dest = toSdl(command.dest);
    SDL_RenderCopyExF(renderer_, texture, &source, &dest, command.rotationDegrees, nullptr,
                      command.flipX ? SDL_FLIP_HORIZONTAL : SDL_FLIP_NONE);
}

std::vector<Drawer::Line> Drawer::layout(const render::DrawCommand& command) {
    std::vector<Line> lines(1);
    const int maxWidth = static_cast<int>(command.dest.width);
    for (const ui::TextRun& run : command.runs) {
        for (const std::string& point : text::splitCodePoints(run.text)) {
            if (point == "\n") {
                lines.emplace_back();
                continue;
            }
            if (point == "\r") {
                continue;
            }
            int h = 0;
            const int w = measure(point, run.style, &h);
            Line* line = &lines.back();
            // A break may fall between any two characters, not only between words. In a box 50
            // wide with characters of 20, two make 40 and a third would make 60, so it starts a
            // new line. The test for a width above 0 keeps a character wider than the box from
            // leaving an empty line before it.
            if (line->width > 0 && line->width + w > maxWidth) {
                lines.emplace_back();  // wrap: the character goes to a new line
                // Adding to the vector may move its elements, so the pointer is taken again.
                line = &lines.back();
            }
            if (line->pieces.empty() || !(line->pieces.back().style == run.style)) {
                line->pieces.push_back(Piece{"", run.style, 0, 0});
            }
            Piece& piece = line->pieces.back();
            piece.text += point;
            piece.width += w;
            piece.height = std::max(piece.height, h);
            line->width += w;
            line->height = std::max(line->height, h);
        }
    }
    // Empty lines keep the height of the text's first style.
    int fallback = 0;
    if (!command.runs.empty()) {
        measure(" ", command.runs.front().style, &fallback);
    }
    for (Line& line : lines) {
        if (line.height == 0) {
            line.height = fallback;
        }
    }
    return lines;
}

// For lines wrapped to this box, a line can exceed the width only when one character alone does. A
// total height equal to the box still fits.
bool Drawer::fitsIn(const std::vector<Line>& lines, const render::PixelRect& box) {
    int total = 0;
    for (const Line& line : lines) {
        if (static_cast<float>(line.width) > box.width) {
            return false;
        }
        total += line.height;
    }
    return static_cast<float>(total) <= box.height;
}

namespace {

// One size smaller, no run below `minimum`; false when none could shrink.
bool shrinkRuns(std::vector<ui::TextRun>& runs, int minimum) {
    bool shrunk = false;
    for (ui::TextRun& run : runs) {
        // Runs shrink in equal steps until each meets the minimum: sizes 30 and 12 with a minimum
        // of 10 become 29 and 11, then 28 and 10, then 27 and 10. A run that starts below the
        // minimum keeps its size.
        if (run.style.size > minimum) {
            --run.style.size;
            shrunk = true;
        }
    }
    return shrunk;
}

}  // namespace

void Drawer::drawText(const render::DrawCommand& command) {
    if (command.runs.empty()) {
        return;
    }
    std::vector<Line> lines = layout(command);
    if (command.minFontSize > 0 && !fitsIn(lines, command.dest)) {
        render::DrawCommand smaller = command;
        // The lines are laid out anew after each step, since smaller characters wrap elsewhere.
        // The loop ends when the text fits or no run can shrink; in the latter case the last
        // layout is drawn although it overflows.
        while (!fitsIn(lines, command.dest) && shrinkRuns(smaller.runs, command.minFontSize)) {
            lines = layout(smaller);
        }
    }
    int total = 0;
    for (const Line& line : lines) {
        total += line.height;
    }
    // The split relies on alignments being numbered row by row, three to a row: 5 gives column 2
    // and row 1, right and middle.
    const auto alignment = static_cast<int>(command.alignment);
    const int column = alignment % 3;  // 0 left, 1 centre, 2 right
    const int row = alignment / 3;     // 0 upper, 1 middle, 2 lower
    const render::PixelRect& d = command.dest;
    float y = d.y;
    if (row == 1) {
        // Text taller than the box sticks out equally at both ends: a height of 40 and a total of
        // 60 put y 10 above the box.
        y = d.y + (d.height - static_cast<float>(total)) / 2;
    } else if (row == 2) {
        y = d.y + d.height - static_cast<float>(total);
    }
    for (const Line& line : lines) {
        float x = d.x;
        if (column == 1) {
            x = d.x + (d.width - static_cast<float>(line.width)) / 2;
        } else if (column == 2) {
            x = d.x + d.width - static_cast<float>(line.width);
        }
        for (const Piece& piece : line.pieces) {
            if (SDL_Texture* texture = textTexture(piece)) {
                int w = 0;
                int h = 0;
                SDL_QueryTexture(texture, nullptr, nullptr, &w, &h);
                // Pieces of one line share its bottom, so a larger size rises above.
                const SDL_FRect dest{x, y + static_cast<float>(line.height - h),
                                     static_cast<float>(w), static_cast<float>(h)};
                SDL_RenderCopyF(renderer_, texture, nullptr, &dest);
            }
            // Moves on by the width layout() measured, even when no texture could be made, so the
            // next piece stands where wrapping and alignment assumed it.
            x += static_cast<float>(piece.width);
        }
        y += static_cast<float>(line.height);
    }
}

}  // namespace platform::engine::sdl::detail
