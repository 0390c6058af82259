#pragma once
// What a component or record header needs to declare its configured fields without the
// JSON library: the Fields template by name, the codec template a value type of its own
// specialises, and the value types fields may have.
//
//   // my_component.h
//   #include "platform/engine/data/fields_fwd.h"
//   class MyComponent : public Component {
//     public:
//       static void describe(data::Fields<MyComponent>& f);  // body in my_component.cpp
//   };
//
// The .cpp that defines `describe` (and the one that registers the type) includes
// "platform/engine/data/fields.h"; a codec's body includes <nlohmann/json.hpp> as well.

#include <nlohmann/json_fwd.hpp>
#include <string>
#include <variant>

#include "platform/engine/data/assets.h"
#include "platform/engine/data/layers.h"

namespace platform::engine::data {

template <class T>
class Fields;

// The codec of field type T: `static void read(const nlohmann::json&, T&, ReadContext&)`,
// calling ReadContext::fail on bad data. Left undefined: a field of a type without a codec
// does not compile.
template <class T>
struct FieldCodec;

class ReadContext;
class ComponentRegistry;

// The argument data passes to a method called by name.
using MethodArgument = std::variant<std::monostate, bool, int, float, std::string>;

}  // namespace platform::engine::data
