#pragma once
// Calling a component's method by the name its type lists in `describe`: what animation
// events and control bindings in data do. Game thread.
//
// Data form of a binding: {"object": key, "method": "抽獎anim"} with optional
// "component": "TypeName" (when several components of the object list the method) and
// optional "argument": true | 3 | 0.5 | "text".

#include <string>
#include <string_view>

#include "platform/engine/data/fields.h"

namespace platform::engine::data {

class ComponentRegistry;
class ComponentType;

class MethodBinding {
  public:
    MethodBinding() = default;
    MethodBinding(Component& target, const ComponentType& type, std::string method,
                  MethodArgument argument);

    bool empty() const { return type_ == nullptr; }
    const std::string& method() const { return method_; }
    Component* target() const { return target_.get(); }
    // Calls the method with the bound argument. False when the binding is empty or its
    // component has been destroyed. Exceptions of the method reach the caller.
    bool invoke() const { return invokeWith(argument_); }
    // Calls the method with `argument` in place of the bound one (a control passing its
    // value), unless data bound an argument of its own.
    bool invokeWith(const MethodArgument& argument) const;

  private:
    Ref<Component> target_;
    const ComponentType* type_ = nullptr;
    std::string method_;
    MethodArgument argument_;
};

// Calls `method` on every component of `object` whose registered type lists it, in the
// object's component order; each exception is logged and the others still run. Returns
// how many were called.
int sendMethod(const ComponentRegistry& registry, GameObject& object, std::string_view method,
               const MethodArgument& argument = {});

// A JSON value as a method argument (null: none).
MethodArgument argumentFromJson(const nlohmann::json& value, ReadContext& context);

template <>
struct FieldCodec<MethodBinding> {
    static void read(const nlohmann::json& value, MethodBinding& out, ReadContext& context);
};

}  // namespace platform::engine::data
