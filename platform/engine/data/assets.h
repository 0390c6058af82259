#pragma once
// Small value types that scene data carries and that several facilities share: a 2D
// vector, a colour, and handles naming a picture or a sound clip by its asset path. The
// handles hold names only; the renderer and the audio backend load what they name.

#include <string>

namespace platform::engine::data {

struct Vec2 {
    float x = 0;
    float y = 0;

    friend bool operator==(const Vec2&, const Vec2&) = default;
};

// Components 0..1; data writes "#RRGGBB", "#RRGGBBAA" or [r, g, b, a].
struct Colour {
    float r = 1;
    float g = 1;
    float b = 1;
    float a = 1;

    friend bool operator==(const Colour&, const Colour&) = default;
    static Colour white() { return {1, 1, 1, 1}; }
};

// A picture asset (path below the asset root); empty: no picture.
struct Picture {
    std::string name;

    bool empty() const { return name.empty(); }
    friend bool operator==(const Picture&, const Picture&) = default;
};

// A sound clip asset (path below the asset root); empty: no clip. `lengthSeconds` is what
// the data says (0 when unknown); backends that can measure the clip use their own.
struct AudioClip {
    std::string name;
    double lengthSeconds = 0;

    bool empty() const { return name.empty(); }
    friend bool operator==(const AudioClip&, const AudioClip&) = default;
};

}  // namespace platform::engine::data
