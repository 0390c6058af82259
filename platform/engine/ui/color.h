#pragma once
// An 8-bit RGBA colour, with the "#RRGGBB" / "#RRGGBBAA" text form scene data and rich
// text use.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace platform::engine::ui {

struct Color {
    std::uint8_t r = 255;
    std::uint8_t g = 255;
    std::uint8_t b = 255;
    std::uint8_t a = 255;

    // "#RRGGBB" (opaque) or "#RRGGBBAA", hex digits in either case; nullopt otherwise.
    static std::optional<Color> fromHex(std::string_view text);
    // "#RRGGBBAA", upper case.
    std::string toHex() const;
    // Component-wise product, as a tint applies to a picture.
    Color modulate(const Color& tint) const;

    friend bool operator==(const Color&, const Color&) = default;
};

inline constexpr Color kWhite{255, 255, 255, 255};
inline constexpr Color kBlack{0, 0, 0, 255};

}  // namespace platform::engine::ui
