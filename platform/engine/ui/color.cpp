#include "platform/engine/ui/color.h"

#include <fmt/format.h>

namespace platform::engine::ui {
namespace {

int hexDigit(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return -1;
}

std::optional<std::uint8_t> hexByte(std::string_view two) {
    const int high = hexDigit(two[0]);
    const int low = hexDigit(two[1]);
    if (high < 0 || low < 0) {
        return std::nullopt;
    }
    return static_cast<std::uint8_t>(high * 16 + low);
}

std::uint8_t product(std::uint8_t a, std::uint8_t b) {
    return static_cast<std::uint8_t>((a * b + 127) / 255);
}

}  // namespace

std::optional<Color> Color::fromHex(std::string_view text) {
    if ((text.size() != 7 && text.size() != 9) || text[0] != '#') {
        return std::nullopt;
    }
    Color color;
    std::uint8_t* parts[] = {&color.r, &color.g, &color.b, &color.a};
    const std::size_t count = (text.size() - 1) / 2;
    for (std::size_t i = 0; i < count; ++i) {
        const auto byte = hexByte(text.substr(1 + 2 * i, 2));
        if (!byte) {
            return std::nullopt;
        }
        *parts[i] = *byte;
    }
    return color;
}

std::string Color::toHex() const {
    return fmt::format("#{:02X}{:02X}{:02X}{:02X}", r, g, b, a);
}

Color Color::modulate(const Color& tint) const {
    return {product(r, tint.r), product(g, tint.g), product(b, tint.b), product(a, tint.a)};
}

}  // namespace platform::engine::ui
