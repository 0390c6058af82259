#pragma once
// How scene data writes the UI's own value types: points as [x, y], colours as "#RRGGBB",
// "#RRGGBBAA" or [r, g, b(, a)] in 0..1, enumerations by name. The codecs' bodies are in
// ui_codecs.cpp.

#include "platform/engine/data/fields_fwd.h"
#include "platform/engine/ui/color.h"
#include "platform/engine/ui/geometry.h"
#include "platform/engine/ui/image.h"
#include "platform/engine/ui/input_field.h"
#include "platform/engine/ui/text.h"

namespace platform::engine::data {

template <>
struct FieldCodec<ui::Vec2> {
    static void read(const nlohmann::json& value, ui::Vec2& out, ReadContext& context);
};

template <>
struct FieldCodec<ui::Color> {
    static void read(const nlohmann::json& value, ui::Color& out, ReadContext& context);
};

template <>
struct FieldCodec<ui::FillMethod> {
    static void read(const nlohmann::json& value, ui::FillMethod& out, ReadContext& context);
};

template <>
struct FieldCodec<ui::TextAlignment> {
    static void read(const nlohmann::json& value, ui::TextAlignment& out, ReadContext& context);
};

template <>
struct FieldCodec<ui::ContentType> {
    static void read(const nlohmann::json& value, ui::ContentType& out, ReadContext& context);
};

}  // namespace platform::engine::data
