/*
 * Converts colours to and from hex text and multiplies them channel by channel.
 */
#include "platform/engine/ui/color.h"

#include "platform/text/hex.h"

namespace platform::engine::ui {
namespace {

// Treats 255 as 1.0. Adding 127 before the division rounds to nearest: 200 * 150 = 30000 gives
// 118, and a factor of 255 leaves the other unchanged.
std::uint8_t product(std::uint8_t a, std::uint8_t b) {
    return static_cast<std::uint8_t>((a * b + 127) / 255);
}

}  // namespace

std::optional<Color> Color::fromHex(std::string_view text) {
    if ((text.size() != 7 && text.size() != 9) || text[0] != '#') {
        return std::nullopt;
    }
    const auto bytes = platform::text::hexToBytes(text.substr(1));
    if (!bytes) {
        return std::nullopt;
    }
    Color color;
    // Six digits give three bytes, so a keeps its default 255; the length check above keeps the
    // count within these four slots.
    std::uint8_t* parts[] = {&color.r, &color.g, &color.b, &color.a};
    for (std::size_t i = 0; i < bytes->size(); ++i) {
        *parts[i] = (*bytes)[i];
    }
    return color;
}

std::string Color::toHex() const {
    std::string out = "#";
    for (const std::uint8_t part : {r, g, b, a}) {
        platform::text::appendHex(out, part, platform::text::HexCase::upper);
    }
    return out;
}

Color Color::modulate(const Color& tint) const {
    return {product(r, tint.r), product(g, tint.g), product(b, tint.b), product(a, tint.a)};
}

}  // namespace platform::engine::ui
