#pragma once
// Points and rectangles of the UI, in canvas units: the fixed logical resolution of the
// screen, origin at the bottom-left corner, y pointing up.

#include <algorithm>

namespace platform::engine::ui {

struct Vec2 {
    float x = 0;
    float y = 0;

    friend bool operator==(const Vec2&, const Vec2&) = default;
    friend Vec2 operator+(Vec2 a, Vec2 b) { return {a.x + b.x, a.y + b.y}; }
    friend Vec2 operator-(Vec2 a, Vec2 b) { return {a.x - b.x, a.y - b.y}; }
};

struct Rect {
    float x = 0;  // left edge
    float y = 0;  // bottom edge
    float width = 0;
    float height = 0;

    float left() const { return x; }
    float right() const { return x + width; }
    float bottom() const { return y; }
    float top() const { return y + height; }
    Vec2 center() const { return {x + width / 2, y + height / 2}; }
    // Edges included on the left and bottom, excluded on the right and top, so that two
    // rectangles sharing an edge never both hold a point.
    bool contains(Vec2 p) const { return p.x >= x && p.x < right() && p.y >= y && p.y < top(); }
    // The overlap; empty (zero size) when they do not meet.
    Rect intersect(const Rect& other) const {
        const float l = std::max(left(), other.left());
        const float b = std::max(bottom(), other.bottom());
        const float r = std::min(right(), other.right());
        const float t = std::min(top(), other.top());
        return {l, b, std::max(0.0F, r - l), std::max(0.0F, t - b)};
    }

    friend bool operator==(const Rect&, const Rect&) = default;
};

}  // namespace platform::engine::ui
