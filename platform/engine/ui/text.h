#pragma once
// A text display. With richText on, colour, size, bold and italic tags in the text are
// parsed into styled runs (rich_text.h); the graphic's colour and fontSize are the base
// style. Line breaks in the text start new lines; long lines wrap at the rectangle's
// width when drawn; with minFontSize above 0 the text is drawn smaller instead, down to
// that size, until it fits its rectangle (a name of any length on one line). A shadow colour that
// is not transparent draws the text once more in that colour behind itself, shifted by
// shadowOffset: what keeps light text readable over a picture.

#include <string>
#include <vector>

#include "platform/engine/ui/geometry.h"
#include "platform/engine/ui/graphic.h"
#include "platform/engine/ui/rich_text.h"

namespace platform::engine::ui {

enum class TextAlignment {
    upperLeft,
    upperCenter,
    upperRight,
    middleLeft,
    middleCenter,
    middleRight,
    lowerLeft,
    lowerCenter,
    lowerRight,
};

class Text : public Graphic {
  public:
    int fontSize = 24;
    int minFontSize = 0;  // 0: never drawn smaller than fontSize
    bool richText = true;
    TextAlignment alignment = TextAlignment::upperLeft;
    Color shadowColor{0, 0, 0, 0};  // transparent: no shadow
    Vec2 shadowOffset{2, -2};       // canvas units, y up: right and down

    const std::string& text() const { return text_; }
    void setText(std::string text) { text_ = std::move(text); }

    // The styled runs to draw (a single run with the base style when richText is off).
    std::vector<TextRun> runs() const;
    // What a reader sees: the text without its tags (as is when richText is off).
    std::string plainText() const;

  private:
    std::string text_;
};

}  // namespace platform::engine::ui
