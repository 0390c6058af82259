// The codecs of the value kinds defined in data, and the helpers of the read context.

#include <fmt/format.h>

#include <cctype>
#include <cmath>
#include <cstdlib>
#include <nlohmann/json.hpp>

#include "platform/engine/data/component_registry.h"
#include "platform/engine/data/fields.h"
#include "platform/engine/data/method_binding.h"
#include "platform/text/hex.h"

namespace platform::engine::data {
namespace {

// Reads one entry with its index added to the field path while the read lasts, so a failure in the
// second number is placed at "[1]". The caller must have checked the list's size.
float numberAt(const nlohmann::json& list, std::size_t i, ReadContext& context) {
    FieldScope scope(context, indexPiece(i));
    float value = 0;
    readValue(list[i], value, context);
    return value;
}

// Both bounds are inclusive. This has to run before the entries are indexed, since reading past
// the end of a const list is undefined. It checks the count alone; numberAt finds an entry that is
// not a number.
void requireNumbers(const nlohmann::json& value, std::size_t min, std::size_t max,
                    ReadContext& context) {
    if (!value.is_array() || value.size() < min || value.size() > max) {
        context.fail(
            fmt::format("expected a list of {} to {} numbers, got {}", min, max, jsonKind(value)));
    }
}

// Turns two hex digits into a fraction of 255: "80" is 128, so about 0.502, and "FF" is 1. Gives
// nullopt if they do not form a byte.
std::optional<float> hexChannel(char high, char low) {
    const auto byte = platform::text::hexByte(high, low);
    if (!byte) {
        return std::nullopt;
    }
    return static_cast<float>(*byte) / 255.0f;
}

}  // namespace

std::string indexPiece(std::size_t index) {
    return fmt::format("[{}]", index);
}

// Puts the member's name before the index, as in "targets[2]".
std::string indexPiece(std::string_view name, std::size_t index) {
    return fmt::format("{}[{}]", name, index);
}

// Describes a value for error messages. Single values are quoted as JSON, so a text shows its
// quotation marks, while lists and objects are named without their contents.
std::string jsonKind(const nlohmann::json& value) {
    switch (value.type()) {
        case nlohmann::json::value_t::null:
            return "null";
        case nlohmann::json::value_t::boolean:
            return fmt::format("a true/false value ({})", value.dump());
        case nlohmann::json::value_t::number_integer:
        case nlohmann::json::value_t::number_unsigned:
        case nlohmann::json::value_t::number_float:
            return fmt::format("a number ({})", value.dump());
        case nlohmann::json::value_t::string:
            return fmt::format("a text ({})", value.dump());
        case nlohmann::json::value_t::array:
            return "a list";
        case nlohmann::json::value_t::object:
            return "an object";
        default:
            return "an unsupported value";
    }
}

// Members arrive sorted by name, not in the order of the file, because nlohmann::json keeps
// objects in a sorted map. A reader must not depend on the order in which the data was written.
void detail::forEachMember(const nlohmann::json& value, std::string_view expected,
                           ReadContext& context, const MemberReader& read) {
    if (!value.is_object()) {
        context.fail(fmt::format("expected {}, got {}", expected, jsonKind(value)));
    }
    for (const auto& [name, member] : value.items()) {
        read(name, member);
    }
}

std::size_t detail::listSize(const nlohmann::json& value, ReadContext& context) {
    if (!value.is_array()) {
        context.fail("expected a list, got " + jsonKind(value));
    }
    return value.size();
}

const nlohmann::json& detail::listEntry(const nlohmann::json& list, std::size_t index) {
    return list[index];
}

bool detail::isNull(const nlohmann::json& value) {
    return value.is_null();
}

// Follows the JSON library's meaning of empty: true for null, [] and {}, but false for the text
// "", since a text counts as one value.
bool detail::isEmpty(const nlohmann::json& value) {
    return value.empty();
}

// Accepts 3 and also 3.0, but not 2.5. The result is a long double because one type then spans
// both the signed and the unsigned 64-bit range; narrowing to the field's type is left to the
// caller.
long double detail::wholeNumber(const nlohmann::json& value, ReadContext& context) {
    if (value.is_number_integer()) {
        // is_number_integer is true for unsigned values too. Those are read as uint64, since a
        // value above the int64 maximum would come out wrong as a signed one.
        return value.is_number_unsigned() ? static_cast<long double>(value.get<std::uint64_t>())
                                          : static_cast<long double>(value.get<std::int64_t>());
    }
    // The finite test is needed because infinity equals its own truncation and would otherwise
    // pass as whole.
    if (value.is_number_float() && std::isfinite(value.get<double>()) &&
        std::trunc(value.get<double>()) == value.get<double>()) {
        return value.get<double>();
    }
    context.fail("expected a whole number, got " + jsonKind(value));
}

double detail::number(const nlohmann::json& value, ReadContext& context) {
    if (!value.is_number()) {
        context.fail("expected a number, got " + jsonKind(value));
    }
    return value.get<double>();
}

// nullopt means the value is not in the asset form, so the caller can treat it as something else.
// Once "asset" is present the form is settled, and a path that is not a text, or any further
// member, is an error.
std::optional<std::string> detail::assetPath(const nlohmann::json& value, ReadContext& context) {
    if (!value.is_object() || !value.contains("asset")) {
        return std::nullopt;
    }
    const auto& path = value["asset"];
    if (!path.is_string() || value.size() != 1) {
        context.fail("expected {\"asset\": \"path\"}");
    }
    return path.get<std::string>();
}

// Resolves the object at once through the context but just copies the component's type name,
// leaving that lookup to the caller. Null gives an empty Reference with no object.
detail::Reference detail::reference(const nlohmann::json& value, ReadContext& context) {
    if (value.is_null()) {
        return {};
    }
    if (!value.is_object() || !value.contains("object") || !value["object"].is_string()) {
        context.fail("expected a reference {\"object\": key} or null, got " + jsonKind(value));
    }
    // Refuses unknown members, so a misspelt "component" is an error and not a reference that
    // quietly ignores it.
    for (const auto& [key, entry] : value.items()) {
        if (key != "object" && key != "component") {
            context.fail("a reference has no '" + key + "'");
        }
    }
    Reference target;
    target.key = value["object"].get<std::string>();
    target.object = &context.object(target.key);
    if (auto named = value.find("component"); named != value.end()) {
        if (!named->is_string()) {
            context.fail("\"component\" must be a type name");
        }
        target.component = named->get<std::string>();
    }
    return target;
}

void FieldCodec<bool>::read(const nlohmann::json& value, bool& out, ReadContext& context) {
    if (!value.is_boolean()) {
        context.fail("expected true or false, got " + jsonKind(value));
    }
    out = value.get<bool>();
}

void FieldCodec<std::string>::read(const nlohmann::json& value, std::string& out,
                                   ReadContext& context) {
    if (!value.is_string()) {
        context.fail("expected a text, got " + jsonKind(value));
    }
    out = value.get<std::string>();
}

const LayerTable& ReadContext::layers() const {
    return registry().layers();
}

// Codecs rely on this not returning: after a failed check they go straight on to use the value,
// and some end in this call without returning a result.
void ReadContext::fail(const std::string& problem) const {
    raise(problem);
    std::abort();  // raise always throws
}

// The pieces carry their own punctuation, so they are joined as they are: ".clips", "[1]" and
// ".length" give ".clips[1].length".
std::string ReadContext::fieldPath() const {
    std::string path;
    for (const std::string& piece : fieldPath_) {
        path += piece;
    }
    return path;
}

void FieldCodec<Vec2>::read(const nlohmann::json& value, Vec2& out, ReadContext& context) {
    requireNumbers(value, 2, 2, context);
    // Braces fix the order of evaluation, so x is read before y and the first bad entry is the one
    // reported. If either read fails, `out` keeps its old value.
    out = Vec2{numberAt(value, 0, context), numberAt(value, 1, context)};
}

// The third number may be left out: [3, 4] becomes (3, 4, 0).
void FieldCodec<Vec3>::read(const nlohmann::json& value, Vec3& out, ReadContext& context) {
    requireNumbers(value, 2, 3, context);
    out = Vec3{numberAt(value, 0, context), numberAt(value, 1, context),
               value.size() == 3 ? numberAt(value, 2, context) : 0.0f};
}

// A text is read as hex digits, a list as numbers taken as they stand: they are not scaled from
// 0..255. In both forms alpha is 1 when it is not given.
void FieldCodec<Colour>::read(const nlohmann::json& value, Colour& out, ReadContext& context) {
    if (value.is_string()) {
        const std::string text = value.get<std::string>();
        if ((text.size() == 7 || text.size() == 9) && text[0] == '#') {
            std::array<float, 4> parts{1, 1, 1, 1};
            bool good = true;
            // One turn for each pair of digits after the '#': three for seven characters, leaving
            // alpha at its preset 1, and four for nine. "#FF8000" gives 1, about 0.502 and 0.
            for (std::size_t i = 0; i * 2 + 1 < text.size(); ++i) {
                auto part = hexChannel(text[1 + i * 2], text[2 + i * 2]);
                // One bad pair spoils the whole colour. The loop still runs on, but `out` is not
                // touched and control falls through to the failure below.
                good = good && part.has_value();
                parts[i] = part.value_or(0);
            }
            if (good) {
                out = Colour{parts[0], parts[1], parts[2], parts[3]};
                return;
            }
        }
        context.fail("expected a colour \"#RRGGBB\" or \"#RRGGBBAA\", got " + jsonKind(value));
    }
    requireNumbers(value, 3, 4, context);
    out = Colour{numberAt(value, 0, context), numberAt(value, 1, context),
                 numberAt(value, 2, context), value.size() == 4 ? numberAt(value, 3, context) : 1};
}

// Null sets an empty picture, so data can clear one the field already had. The path is stored
// without checking that the file exists.
void FieldCodec<Picture>::read(const nlohmann::json& value, Picture& out, ReadContext& context) {
    if (value.is_null()) {
        out = {};
        return;
    }
    if (!value.is_string()) {
        context.fail("expected a picture path or null, got " + jsonKind(value));
    }
    out = Picture{value.get<std::string>()};
}

// A plain path leaves the length at 0, meaning unknown; the object form can give it in seconds. An
// object without "clip" matches no form and is refused at the end.
void FieldCodec<AudioClip>::read(const nlohmann::json& value, AudioClip& out,
                                 ReadContext& context) {
    if (value.is_null()) {
        out = {};
        return;
    }
    if (value.is_string()) {
        out = AudioClip{value.get<std::string>(), 0};
        return;
    }
    if (value.is_object() && value.contains("clip")) {
        // Filled separately and moved out at the end, so a bad member leaves the field as it was.
        AudioClip clip;
        for (const auto& [key, entry] : value.items()) {
            // Opened before the key is examined, so the failure for an unknown property carries
            // the key in its path and the message need not name it.
            FieldScope scope(context, "." + key);
            if (key == "clip") {
                readValue(entry, clip.name, context);
            } else if (key == "length") {
                readValue(entry, clip.lengthSeconds, context);
            } else {
                context.fail("no such clip property");
            }
        }
        out = std::move(clip);
        return;
    }
    context.fail("expected a clip path, {\"clip\": path, \"length\": seconds} or null, got " +
                 jsonKind(value));
}

// A whole number is taken as the mask's bits, and a list names the layers to combine. A number
// written as 3.0 is not an integer to the JSON library, so it is refused.
void FieldCodec<LayerMask>::read(const nlohmann::json& value, LayerMask& out,
                                 ReadContext& context) {
    if (value.is_number_integer()) {
        std::uint32_t bits = 0;
        readValue(value, bits, context);
        out = LayerMask{bits};
        return;
    }
    if (!value.is_array()) {
        context.fail("expected a list of layer names or a bit mask, got " + jsonKind(value));
    }
    LayerMask mask;
    for (std::size_t i = 0; i < value.size(); ++i) {
        FieldScope scope(context, indexPiece(i));
        std::string name;
        readValue(value[i], name, context);
        // Names are looked up in the registry's layer table, so the layers must be defined there
        // before data that uses them is read.
        auto layer = context.layers().find(name);
        if (!layer) {
            context.fail("unknown layer '" + name + "'");
        }
        mask = mask | LayerMask::of(*layer);
    }
    out = mask;
}

void FieldCodec<ObjectTemplate>::read(const nlohmann::json& value, ObjectTemplate& out,
                                      ReadContext& context) {
    if (value.is_null()) {
        out = {};
        return;
    }
    // The size test refuses any member besides "template".
    if (!value.is_object() || value.size() != 1 || !value.contains("template") ||
        !value["template"].is_string()) {
        context.fail("expected {\"template\": \"path\"} or null, got " + jsonKind(value));
    }
    out = context.objectTemplate(value["template"].get<std::string>());
}

void FieldCodec<Ref<GameObject>>::read(const nlohmann::json& value, Ref<GameObject>& out,
                                       ReadContext& context) {
    // Checked here because detail::reference accepts "component" and would hand back the object
    // with the name ignored.
    if (value.is_object() && value.contains("component")) {
        context.fail("a reference to an object takes no \"component\"");
    }
    out = Ref<GameObject>(detail::reference(value, context).object);
}

// The way a number is written decides the argument's type: 1 becomes an int and 1.0 a float. Null
// gives a default-built argument, and lists and objects are refused.
MethodArgument argumentFromJson(const nlohmann::json& value, ReadContext& context) {
    switch (value.type()) {
        case nlohmann::json::value_t::null:
            return {};
        case nlohmann::json::value_t::boolean:
            return value.get<bool>();
        case nlohmann::json::value_t::number_integer:
        case nlohmann::json::value_t::number_unsigned: {
            int number = 0;
            readValue(value, number, context);
            return number;
        }
        case nlohmann::json::value_t::number_float:
            return value.get<float>();
        case nlohmann::json::value_t::string:
            return value.get<std::string>();
        default:
            break;
    }
    context.fail("a method argument is a true/false value, a number or a text, not " +
                 jsonKind(value));
}

// Finds the component that has the method while the data is read, so a wrong name fails here and
// not at the first call. With "component" that one is used; without it, the object's components
// are searched.
void FieldCodec<MethodBinding>::read(const nlohmann::json& value, MethodBinding& out,
                                     ReadContext& context) {
    if (value.is_null()) {
        out = {};
        return;
    }
    if (!value.is_object() || !value.contains("object") || !value.contains("method") ||
        !value["object"].is_string() || !value["method"].is_string()) {
        context.fail("expected {\"object\": key, \"method\": name} or null, got " +
                     jsonKind(value));
    }
    MethodArgument argument;
    std::string componentType;
    // Collects the optional members and refuses unknown ones before any object is looked up.
    for (const auto& [key, entry] : value.items()) {
        if (key == "argument") {
            FieldScope scope(context, ".argument");
            argument = argumentFromJson(entry, context);
        } else if (key == "component") {
            FieldScope scope(context, ".component");
            readValue(entry, componentType, context);
        } else if (key != "object" && key != "method") {
            context.fail("a method binding has no '" + key + "'");
        }
    }
    const std::string method = value["method"].get<std::string>();
    GameObject& object = context.object(value["object"].get<std::string>());
    // An empty name counts as none and leads to the search below.
    if (!componentType.empty()) {
        Component& component = context.componentNamed(object, componentType);
        // typeOf can give null, so that is tested before the type is asked for its methods.
        const ComponentType* type = context.registry().typeOf(component);
        if (type == nullptr || !type->hasMethod(method)) {
            context.fail("component '" + componentType + "' has no method '" + method + "'");
        }
        out = MethodBinding(component, *type, method, std::move(argument));
        return;
    }
    // The first component with such a method wins, in the order of components(). If two of them
    // have it, the data must name the component to reach the later one.
    for (Component* component : object.components()) {
        const ComponentType* type = context.registry().typeOf(*component);
        if (type != nullptr && type->hasMethod(method)) {
            out = MethodBinding(*component, *type, method, std::move(argument));
            return;
        }
    }
    context.fail("no component of object '" + value["object"].get<std::string>() +
                 "' has a method '" + method + "'");
}

}  // namespace platform::engine::data
