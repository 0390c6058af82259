/*
 * Erases each behaviour class into a pair of functions, one that builds an instance from JSON
 * fields and one that copies an instance, and files the pair under a name. registerBehaviour adds
 * to the table that hangs off the component registry, and find hands the pair back.
 */
#pragma once
// The registry of state behaviour types (state_behaviour.h), kept as an extension of the
// component registry. Include it where behaviour types are registered. Game thread.

#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>

#include "platform/engine/animation/state_behaviour.h"
#include "platform/engine/data/component_registry.h"

namespace platform::engine::animation {

class BehaviourTypes {
  public:
    using Type = BehaviourType;

    template <class T>
    requires std::is_base_of_v<StateBehaviour, T> && std::is_copy_constructible_v<T>
    void add(std::string name) {
        Type type;
        type.name = name;
        type.make = [](const nlohmann::json& fields, data::ReadContext& context) {
            auto made = std::make_unique<T>();
            // A type without described fields reports any fields given in the data instead of
            // silently ignoring them.
            if constexpr (data::Described<T>) {
                data::fieldsOf<T>().readObject(*made, fields, context);
            } else if (!data::detail::isEmpty(fields)) {
                context.fail("this behaviour has no fields");
            }
            return std::unique_ptr<StateBehaviour>(std::move(made));
        };
        // The cast is unchecked, so pass this function only a behaviour of the same T.
        type.copy = [](const StateBehaviour& source) {
            return std::unique_ptr<StateBehaviour>(
                std::make_unique<T>(static_cast<const T&>(source)));
        };
        // emplace leaves the earlier entry untouched on a duplicate name.
        if (!types_.emplace(name, std::move(type)).second) {
            throw std::invalid_argument("behaviour type '" + name + "' is already registered");
        }
    }
    // Null for an unknown name. Map nodes do not move, so a returned pointer survives later adds.
    const Type* find(std::string_view name) const {
        auto it = types_.find(std::string(name));
        return it == types_.end() ? nullptr : &it->second;
    }

  private:
    std::map<std::string, Type> types_;
};

template <class T>
void registerBehaviour(data::ComponentRegistry& registry, std::string name) {
    registry.extension<BehaviourTypes>().add<T>(std::move(name));
}

}  // namespace platform::engine::animation
