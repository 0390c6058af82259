#pragma once
// One frame's drawing, back to front, at the fixed logical resolution: what every
// renderer (the recording one of headless runs, the SDL2 window) draws. Logical pixels,
// origin at the top-left corner, y pointing down, as screens count.

#include <string>
#include <vector>

#include "platform/engine/ui/color.h"
#include "platform/engine/ui/rich_text.h"
#include "platform/engine/ui/text.h"

namespace platform::engine::render {

using ui::Color;

struct PixelRect {
    float x = 0;
    float y = 0;
    float width = 0;
    float height = 0;

    bool contains(float px, float py) const {
        return px >= x && px < x + width && py >= y && py < y + height;
    }
    friend bool operator==(const PixelRect&, const PixelRect&) = default;
};

enum class DrawKind {
    fill,     // a plain rectangle of `color`
    picture,  // the picture `picture` (its part u0..u1, v0..v1) tinted by `color`
    text,     // `runs` laid out in `dest`
};

struct DrawCommand {
    DrawKind kind = DrawKind::fill;
    std::string object;  // name of the scene object it comes from
    PixelRect dest;
    bool clipped = false;
    PixelRect clip;
    Color color;
    // picture
    std::string picture;
    float u0 = 0, v0 = 0, u1 = 1, v1 = 1;  // part of the picture shown, fractions, v down
    float rotationDegrees = 0;             // clockwise on the screen
    bool flipX = false;
    // text
    std::vector<ui::TextRun> runs;
    ui::TextAlignment alignment = ui::TextAlignment::upperLeft;
    int minFontSize = 0;  // above 0: runs are drawn smaller, down to it, until they fit dest
};

struct DrawList {
    float width = 0;  // logical resolution
    float height = 0;
    Color clearColor{0, 0, 0, 255};
    std::vector<DrawCommand> commands;

    // The last command drawn over the logical pixel (x, y): what a viewer sees there
    // (nullptr: the clear colour).
    const DrawCommand* topAt(float x, float y) const;
    // The first command from the object named `object`.
    const DrawCommand* find(const std::string& object) const;
};

}  // namespace platform::engine::render
