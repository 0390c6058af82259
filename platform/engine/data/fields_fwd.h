#pragma once
// What a component or record header needs to declare its configured fields without the
// JSON library: the Fields template by name and the value types fields may have.
//
//   // my_component.h
//   #include "platform/engine/data/fields_fwd.h"
//   class MyComponent : public Component {
//     public:
//       static void describe(data::Fields<MyComponent>& f);  // body in my_component.cpp
//   };
//
// The .cpp that defines `describe` (and the one that registers the type) includes
// "platform/engine/data/fields.h".

#include "platform/engine/data/assets.h"
#include "platform/engine/data/layers.h"

namespace platform::engine::data {

template <class T>
class Fields;

}  // namespace platform::engine::data
