/*
 * Turns JSON values into the UI's points, colours and enumerations, writing each result into the
 * caller's variable. Points and colours are read as the engine's own types first and then
 * converted. Enumerations share one helper that looks the text up in a table of names. Input that
 * doesn't fit is reported through the ReadContext passed in.
 */
#include "platform/engine/ui/ui_codecs.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <nlohmann/json.hpp>
#include <string>
#include <utility>

#include "platform/engine/data/fields.h"

namespace platform::engine::data {

void FieldCodec<ui::Vec2>::read(const nlohmann::json& value, ui::Vec2& out, ReadContext& context) {
    // Starts from the current value, so a coordinate that readValue leaves alone keeps what the
    // caller had.
    Vec2 read{out.x, out.y};
    readValue(value, read, context);
    out = {read.x, read.y};
}

void FieldCodec<ui::Color>::read(const nlohmann::json& value, ui::Color& out,
                                 ReadContext& context) {
    Colour read;
    readValue(value, read, context);
    // Clamping comes first, so 1.2 becomes 255 instead of wrapping round in the narrow type.
    // Rounding then takes 0.5 (127.5) to 128.
    auto byte = [](float f) {
        return static_cast<std::uint8_t>(std::lround(std::clamp(f, 0.0F, 1.0F) * 255));
    };
    out = {byte(read.r), byte(read.g), byte(read.b), byte(read.a)};
}

namespace {

// Enumerations by name, so that data reads as what it means.
template <class E, std::size_t N>
void readNamed(const nlohmann::json& value, E& out, ReadContext& context,
               const std::array<std::pair<const char*, E>, N>& names) {
    if (!value.is_string()) {
        context.fail("expected a name, got " + jsonKind(value));
    }
    const std::string name = value.get<std::string>();
    // Collects the names passed over, so a failed lookup can list them. The match is exact, case
    // included: "Vertical" is refused with "none, horizontal, vertical" as the choices, and `out`
    // is not assigned.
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

}  // namespace

void FieldCodec<ui::FillMethod>::read(const nlohmann::json& value, ui::FillMethod& out,
                                      ReadContext& context) {
    using enum ui::FillMethod;
    readNamed(value, out, context,
              std::array<std::pair<const char*, ui::FillMethod>, 3>{
                  {{"none", none}, {"horizontal", horizontal}, {"vertical", vertical}}});
}

void FieldCodec<ui::TextAlignment>::read(const nlohmann::json& value, ui::TextAlignment& out,
                                         ReadContext& context) {
    using enum ui::TextAlignment;
    // The array size must equal the number of entries. A larger one would add entries with null
    // names, which readNamed can't compare.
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

void FieldCodec<ui::ContentType>::read(const nlohmann::json& value, ui::ContentType& out,
                                       ReadContext& context) {
    using enum ui::ContentType;
    readNamed(
        value, out, context,
        std::array<std::pair<const char*, ui::ContentType>, 3>{
            {{"standard", standard}, {"integerNumber", integerNumber}, {"password", password}}});
}

}  // namespace platform::engine::data
