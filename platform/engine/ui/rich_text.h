#pragma once
// Rich text: "<color=#RRGGBB>…</color>" (also #RRGGBBAA), "<size=N>…</size>", "<b>…</b>"
// and "<i>…</i>", nested, parsed into runs of uniformly styled text.
//
// A tag that is not one of these, has a bad value, or closes something that is not the
// innermost open tag, stays in the text as written. Tags still open at the end apply to
// the end of the text.

#include <string>
#include <string_view>
#include <vector>

#include "platform/engine/ui/color.h"

namespace platform::engine::ui {

struct TextStyle {
    Color color;
    int size = 24;  // canvas units
    bool bold = false;
    bool italic = false;

    friend bool operator==(const TextStyle&, const TextStyle&) = default;
};

struct TextRun {
    std::string text;  // UTF-8, may hold line breaks
    TextStyle style;

    friend bool operator==(const TextRun&, const TextRun&) = default;
};

// Runs in text order; neighbouring runs always differ in style; no run is empty.
std::vector<TextRun> parseRichText(std::string_view text, const TextStyle& base);

// The text without its tags (what a reader sees).
std::string stripRichText(std::string_view text);

}  // namespace platform::engine::ui
