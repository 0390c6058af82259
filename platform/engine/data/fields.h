#pragma once
// Configured fields: a type lists its fields once, binding member pointers to the names
// the data uses, and the loader reads them from JSON through a codec per field type.
//
//   class CharacterMove : public Component {
//     public:
//       static void describe(data::Fields<CharacterMove>& f) {
//           f("Speed", &CharacterMove::Speed)
//            ("EnemyLayer", &CharacterMove::EnemyLayer)
//            ("rig", &CharacterMove::rig)            // Ref<physics::Body>
//            .method("AttackMC", &CharacterMove::AttackMC);
//       }
//       ...
//   };
//
// Plain records (a unit's stats, a level's costs) use the same `describe` and are read
// from a JSON object, inline or from a shared asset file. Derived types pull in their
// base's fields with `f.base<Base>()`. Methods listed here can be called by name from
// data (animation events, control bindings).
//
// Codecs for the built-in kinds are at the end of this file; a module that defines its
// own value type specialises FieldCodec<T> (fields_fwd.h).
//
// This header sees JSON values by reference only (the JSON library's forward
// declarations): what the templates below ask of a value goes through the functions of
// `detail`, compiled once in codecs.cpp, so that the many files that describe fields do
// not compile the JSON library.

#include <array>
#include <concepts>
#include <cstdint>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <typeindex>
#include <variant>
#include <vector>

#include "platform/engine/component.h"
#include "platform/engine/data/fields_fwd.h"
#include "platform/engine/data/read_context.h"
#include "platform/engine/game_object.h"
#include "platform/engine/object_template.h"
#include "platform/engine/ref.h"
#include "platform/engine/transform.h"

namespace platform::engine::data {

template <class T>
void readValue(const nlohmann::json& value, T& out, ReadContext& context) {
    FieldCodec<T>::read(value, out, context);
}

namespace detail {
// What the templates of this file ask of a JSON value; each fails the load through
// `context` when the value is not of the kind expected.
using MemberReader = std::function<void(const std::string& name, const nlohmann::json& value)>;
// Calls `read` for each member of an object in order; fails with "expected <expected>"
// for anything else.
void forEachMember(const nlohmann::json& value, std::string_view expected, ReadContext& context,
                   const MemberReader& read);
// The number of entries of a list; fails for anything else.
std::size_t listSize(const nlohmann::json& value, ReadContext& context);
const nlohmann::json& listEntry(const nlohmann::json& list, std::size_t index);
bool isNull(const nlohmann::json& value);
// True for null and for an empty object or list.
bool isEmpty(const nlohmann::json& value);
// A whole number, as wide as any integer field; fails for anything else.
long double wholeNumber(const nlohmann::json& value, ReadContext& context);
// Any number; fails for anything else.
double number(const nlohmann::json& value, ReadContext& context);
// The path of {"asset": "path"}; nullopt for any other object; fails for a malformed one.
std::optional<std::string> assetPath(const nlohmann::json& value, ReadContext& context);

// A reference {"object": key} with an optional "component": "TypeName".
struct Reference {
    GameObject* object = nullptr;  // nullptr for null
    std::string key;
    std::optional<std::string> component;
};
Reference reference(const nlohmann::json& value, ReadContext& context);
}  // namespace detail

template <class T>
concept Described = requires(Fields<T>& fields) {
    T::describe(fields);
};

template <class T>
class Fields {
  public:
    using Reader = std::function<void(T&, const nlohmann::json&, ReadContext&)>;
    using Caller = std::function<void(T&, const MethodArgument&)>;
    struct Field {
        std::string name;
        Reader read;
    };
    struct Method {
        std::string name;
        Caller call;
    };

    template <class M, class C>
    requires std::is_base_of_v<C, T> Fields& operator()(std::string name, M C::*member) {
        fields_.push_back(Field{std::move(name), [member](T& target, const nlohmann::json& value,
                                                          ReadContext& context) {
                                    readValue(value, static_cast<C&>(target).*member, context);
                                }});
        return *this;
    }

    // A method with no parameter, or one bool, int, float, double or text parameter.
    template <class R, class C>
    requires std::is_base_of_v<C, T> Fields& method(std::string name, R (C::*function)()) {
        methods_.push_back(Method{std::move(name), [function](T& target, const MethodArgument&) {
                                      (static_cast<C&>(target).*function)();
                                  }});
        return *this;
    }
    template <class R, class C, class A>
    requires std::is_base_of_v<C, T> Fields& method(std::string name, R (C::*function)(A)) {
        methods_.push_back(
            Method{std::move(name), [function](T& target, const MethodArgument& argument) {
                       (static_cast<C&>(target).*function)(convertArgument<A>(argument));
                   }});
        return *this;
    }

    // Includes every field and method that `Base::describe` lists.
    template <class Base>
    requires std::is_base_of_v<Base, T> && Described<Base> Fields& base() {
        Fields<Base> inherited;
        Base::describe(inherited);
        for (auto& field : inherited.fields()) {
            fields_.push_back(Field{
                field.name,
                [read = field.read](T& target, const nlohmann::json& value, ReadContext& context) {
                    read(static_cast<Base&>(target), value, context);
                }});
        }
        for (auto& method : inherited.methods()) {
            methods_.push_back(
                Method{method.name, [call = method.call](T& target, const MethodArgument& arg) {
                           call(static_cast<Base&>(target), arg);
                       }});
        }
        return *this;
    }

    const std::vector<Field>& fields() const { return fields_; }
    const std::vector<Method>& methods() const { return methods_; }
    const Field* findField(std::string_view name) const {
        for (const Field& field : fields_) {
            if (field.name == name) {
                return &field;
            }
        }
        return nullptr;
    }
    const Method* findMethod(std::string_view name) const {
        for (const Method& method : methods_) {
            if (method.name == name) {
                return &method;
            }
        }
        return nullptr;
    }

    // Reads a JSON object of fields into `target`; an unknown name or a value that is not
    // an object fails the load.
    void readObject(T& target, const nlohmann::json& value, ReadContext& context) const {
        detail::forEachMember(value, "an object of fields", context,
                              [&](const std::string& name, const nlohmann::json& fieldValue) {
                                  const Field* field = findField(name);
                                  FieldScope scope(context, "." + name);
                                  if (field == nullptr) {
                                      context.fail("no such field");
                                  }
                                  field->read(target, fieldValue, context);
                              });
        // A type may check its fields as a whole: `void validateFields(ReadContext&)`.
        if constexpr (requires(T & t) { t.validateFields(context); }) {
            target.validateFields(context);
        }
    }

  private:
    template <class A>
    static std::decay_t<A> convertArgument(const MethodArgument& argument) {
        using Value = std::decay_t<A>;
        if constexpr (std::is_same_v<Value, std::string>) {
            if (const auto* text = std::get_if<std::string>(&argument)) {
                return *text;
            }
            return {};
        } else if constexpr (std::is_same_v<Value, bool>) {
            if (const auto* flag = std::get_if<bool>(&argument)) {
                return *flag;
            }
            return false;
        } else {
            static_assert(std::is_arithmetic_v<Value>, "method parameters: bool, number or text");
            if (const auto* i = std::get_if<int>(&argument)) {
                return static_cast<Value>(*i);
            }
            if (const auto* f = std::get_if<float>(&argument)) {
                return static_cast<Value>(*f);
            }
            return Value{};
        }
    }

    std::vector<Field> fields_;
    std::vector<Method> methods_;
};

// The field list of a described type, built once.
template <Described T>
const Fields<T>& fieldsOf() {
    static const Fields<T> fields = [] {
        Fields<T> made;
        T::describe(made);
        return made;
    }();
    return fields;
}

// ---- codecs of the built-in kinds ----

template <>
struct FieldCodec<bool> {
    static void read(const nlohmann::json& value, bool& out, ReadContext& context);
};

template <class T>
requires std::is_integral_v<T> &&(!std::is_same_v<T, bool>)struct FieldCodec<T> {
    static void read(const nlohmann::json& value, T& out, ReadContext& context) {
        const long double number = detail::wholeNumber(value, context);
        if (number < static_cast<long double>(std::numeric_limits<T>::min()) ||
            number > static_cast<long double>(std::numeric_limits<T>::max())) {
            context.fail("number out of range");
        }
        out = static_cast<T>(number);
    }
};

template <std::floating_point T>
struct FieldCodec<T> {
    static void read(const nlohmann::json& value, T& out, ReadContext& context) {
        out = static_cast<T>(detail::number(value, context));
    }
};

template <class T>
requires std::is_enum_v<T>
struct FieldCodec<T> {
    static void read(const nlohmann::json& value, T& out, ReadContext& context) {
        std::underlying_type_t<T> raw{};
        readValue(value, raw, context);
        out = static_cast<T>(raw);
    }
};

template <>
struct FieldCodec<std::string> {
    static void read(const nlohmann::json& value, std::string& out, ReadContext& context);
};

template <>
struct FieldCodec<Vec2> {
    static void read(const nlohmann::json& value, Vec2& out, ReadContext& context);
};
template <>
struct FieldCodec<Vec3> {
    static void read(const nlohmann::json& value, Vec3& out, ReadContext& context);
};
template <>
struct FieldCodec<Colour> {
    static void read(const nlohmann::json& value, Colour& out, ReadContext& context);
};
template <>
struct FieldCodec<Picture> {
    static void read(const nlohmann::json& value, Picture& out, ReadContext& context);
};
template <>
struct FieldCodec<AudioClip> {
    static void read(const nlohmann::json& value, AudioClip& out, ReadContext& context);
};
template <>
struct FieldCodec<LayerMask> {
    static void read(const nlohmann::json& value, LayerMask& out, ReadContext& context);
};
template <>
struct FieldCodec<ObjectTemplate> {
    static void read(const nlohmann::json& value, ObjectTemplate& out, ReadContext& context);
};
template <>
struct FieldCodec<Ref<GameObject>> {
    static void read(const nlohmann::json& value, Ref<GameObject>& out, ReadContext& context);
};

template <class T>
requires std::is_base_of_v<Component, T>
struct FieldCodec<Ref<T>> {
    static void read(const nlohmann::json& value, Ref<T>& out, ReadContext& context) {
        const detail::Reference target = detail::reference(value, context);
        if (target.object == nullptr) {
            out.reset();
            return;
        }
        T* found = nullptr;
        if (target.component) {
            Component& component = context.componentNamed(*target.object, *target.component);
            found = dynamic_cast<T*>(&component);
            if (found == nullptr) {
                context.fail("component '" + *target.component + "' is not a " +
                             context.typeName(typeid(T)));
            }
        } else {
            found = target.object->getComponent<T>();
            if (found == nullptr) {
                context.fail("object '" + target.key + "' has no " + context.typeName(typeid(T)) +
                             " component");
            }
        }
        out = Ref<T>(found);
    }
};

template <class T>
struct FieldCodec<std::vector<T>> {
    static void read(const nlohmann::json& value, std::vector<T>& out, ReadContext& context) {
        const std::size_t size = detail::listSize(value, context);
        std::vector<T> items(size);
        for (std::size_t i = 0; i < size; ++i) {
            FieldScope scope(context, indexPiece(i));
            readValue(detail::listEntry(value, i), items[i], context);
        }
        out = std::move(items);
    }
};

// A fixed number of slots; data may fill fewer (the rest keep their values).
template <class T, std::size_t N>
struct FieldCodec<std::array<T, N>> {
    static void read(const nlohmann::json& value, std::array<T, N>& out, ReadContext& context) {
        const std::size_t size = detail::listSize(value, context);
        if (size > N) {
            context.fail("a list of at most " + std::to_string(N) + " entries expected");
        }
        for (std::size_t i = 0; i < size; ++i) {
            FieldScope scope(context, indexPiece(i));
            readValue(detail::listEntry(value, i), out[i], context);
        }
    }
};

template <class T>
struct FieldCodec<std::map<std::string, T>> {
    static void read(const nlohmann::json& value, std::map<std::string, T>& out,
                     ReadContext& context) {
        std::map<std::string, T> entries;
        detail::forEachMember(value, "an object", context,
                              [&](const std::string& key, const nlohmann::json& entry) {
                                  FieldScope scope(context, "[" + key + "]");
                                  readValue(entry, entries[key], context);
                              });
        out = std::move(entries);
    }
};

template <class T>
struct FieldCodec<std::optional<T>> {
    static void read(const nlohmann::json& value, std::optional<T>& out, ReadContext& context) {
        if (detail::isNull(value)) {
            out.reset();
            return;
        }
        T item{};
        readValue(value, item, context);
        out = std::move(item);
    }
};

// A record with its own `describe`: a JSON object of its fields.
template <class T>
requires Described<T> &&(!std::is_base_of_v<Component, T>)struct FieldCodec<T> {
    static void read(const nlohmann::json& value, T& out, ReadContext& context) {
        fieldsOf<T>().readObject(out, value, context);
    }
};

// A record shared by reference: {"asset": "path"} names a file read once per loader and
// shared by every field that names it; an object of fields makes a record of its own.
template <class T>
requires Described<T> &&(!std::is_base_of_v<Component, T>)struct FieldCodec<std::shared_ptr<T>> {
    static void read(const nlohmann::json& value, std::shared_ptr<T>& out, ReadContext& context) {
        if (detail::isNull(value)) {
            out.reset();
            return;
        }
        if (const std::optional<std::string> path = detail::assetPath(value, context)) {
            out = std::static_pointer_cast<T>(context.sharedRecord(
                *path, typeid(T),
                [](const nlohmann::json& file, ReadContext& fileContext) -> std::shared_ptr<void> {
                    auto record = std::make_shared<T>();
                    fieldsOf<T>().readObject(*record, file, fileContext);
                    return record;
                }));
            return;
        }
        auto record = std::make_shared<T>();
        fieldsOf<T>().readObject(*record, value, context);
        out = std::move(record);
    }
};

}  // namespace platform::engine::data
