#pragma once
// How scene data writes the UI's own value types: points as [x, y], colours as "#RRGGBB",
// "#RRGGBBAA" or [r, g, b(, a)] in 0..1, enumerations by name.

#include <algorithm>
#include <array>
#include <cmath>
#include <string>
#include <utility>

#include "platform/engine/data/fields.h"
#include "platform/engine/ui/color.h"
#include "platform/engine/ui/geometry.h"
#include "platform/engine/ui/image.h"
#include "platform/engine/ui/input_field.h"
#include "platform/engine/ui/text.h"

namespace platform::engine::data {

template <>
struct FieldCodec<ui::Vec2> {
    static void read(const nlohmann::json& value, ui::Vec2& out, ReadContext& context) {
        Vec2 read{out.x, out.y};
        readValue(value, read, context);
        out = {read.x, read.y};
    }
};

template <>
struct FieldCodec<ui::Color> {
    static void read(const nlohmann::json& value, ui::Color& out, ReadContext& context) {
        Colour read;
        readValue(value, read, context);
        auto byte = [](float f) {
            return static_cast<std::uint8_t>(std::lround(std::clamp(f, 0.0F, 1.0F) * 255));
        };
        out = {byte(read.r), byte(read.g), byte(read.b), byte(read.a)};
    }
};

// Enumerations by name, so that data reads as what it means.
template <class E, std::size_t N>
inline void readNamed(const nlohmann::json& value, E& out, ReadContext& context,
                      const std::array<std::pair<const char*, E>, N>& names) {
    if (!value.is_string()) {
        context.fail("expected a name, got " + jsonKind(value));
    }
    const std::string name = value.get<std::string>();
    std::string known;
    for (const auto& [text, e] : names) {
        if (name == text) {
            out = e;
            return;
        }
        known += (known.empty() ? "" : ", ") + std::string(text);
    }
    context.fail("unknown name \"" + name + "\" (one of " + known + ")");
}

template <>
struct FieldCodec<ui::FillMethod> {
    static void read(const nlohmann::json& value, ui::FillMethod& out, ReadContext& context) {
        using enum ui::FillMethod;
        readNamed(value, out, context,
                  std::array<std::pair<const char*, ui::FillMethod>, 3>{
                      {{"none", none}, {"horizontal", horizontal}, {"vertical", vertical}}});
    }
};

template <>
struct FieldCodec<ui::TextAlignment> {
    static void read(const nlohmann::json& value, ui::TextAlignment& out, ReadContext& context) {
        using enum ui::TextAlignment;
        readNamed(value, out, context,
                  std::array<std::pair<const char*, ui::TextAlignment>, 9>{{
                      {"upperLeft", upperLeft},
                      {"upperCenter", upperCenter},
                      {"upperRight", upperRight},
                      {"middleLeft", middleLeft},
                      {"middleCenter", middleCenter},
                      {"middleRight", middleRight},
                      {"lowerLeft", lowerLeft},
                      {"lowerCenter", lowerCenter},
                      {"lowerRight", lowerRight},
                  }});
    }
};

template <>
struct FieldCodec<ui::ContentType> {
    static void read(const nlohmann::json& value, ui::ContentType& out, ReadContext& context) {
        using enum ui::ContentType;
        readNamed(value, out, context,
                  std::array<std::pair<const char*, ui::ContentType>, 3>{
                      {{"standard", standard},
                       {"integerNumber", integerNumber},
                       {"password", password}}});
    }
};

}  // namespace platform::engine::data
