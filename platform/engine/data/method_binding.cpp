/*
 * Runs component methods chosen by name, either through a binding that remembers one target and
 * argument, or by offering the name to each component of an object. Both end in
 * ComponentType::call, but a binding lets exceptions through while sendMethod logs them and goes
 * on.
 */
#include "platform/engine/data/method_binding.h"

#include <exception>

#include "platform/engine/data/component_registry.h"
#include "platform/log/log.h"

namespace platform::engine::data {

// Only the address of `type` is kept, so it must outlive the binding.
MethodBinding::MethodBinding(Component& target, const ComponentType& type, std::string method,
                             MethodArgument argument)
    : target_(&target), type_(&type), method_(std::move(method)), argument_(std::move(argument)) {}

bool MethodBinding::invokeWith(const MethodArgument& argument) const {
    Component* target = target_.get();
    if (type_ == nullptr || target == nullptr || target->isDestroyed()) {
        return false;
    }
    // A bound argument wins: with 3 bound, a control passing 0.5 still calls the method with 3.
    const MethodArgument& used =
        std::holds_alternative<std::monostate>(argument_) ? argument : argument_;
    return type_->call(*target, method_, used);
}

int sendMethod(const ComponentRegistry& registry, GameObject& object, std::string_view method,
               const MethodArgument& argument) {
    int called = 0;
    for (Component* component : object.components()) {
        const ComponentType* type = registry.typeOf(*component);
        if (type == nullptr || !type->hasMethod(method)) {
            continue;
        }
        // Counted before the call, so a method that throws is included in the result.
        ++called;
        try {
            type->call(*component, method, argument);
        } catch (const std::exception& e) {
            log::error("data: method '{}' of '{}' on '{}' failed: {}", method, type->name(),
                       object.name(), e.what());
        }
    }
    return called;
}

}  // namespace platform::engine::data
