#pragma once
// Behaviours attached to states of an animation state machine, told when the state is
// entered, updated and left. Types are registered by name (with their configured fields,
// as components are) and named in the controller's data; each animator gets its own copy
// of each behaviour. Game thread.
//
//   class ResetAnimatorBool : public animation::StateBehaviour {
//     public:
//       bool isCharacter = true;
//       static void describe(data::Fields<ResetAnimatorBool>& f) { f("isCharacter", ...); }
//       void onStateEnter(animation::Animator& animator, const animation::StateSpec&) override;
//   };
//   animation::registerBehaviour<ResetAnimatorBool>(registry, "ResetAnimatorBool");

#include <functional>
#include <map>
#include <memory>
#include <string>

#include "platform/engine/data/component_registry.h"

namespace platform::engine::animation {

class Animator;
struct StateSpec;

class StateBehaviour {
  public:
    virtual ~StateBehaviour() = default;

    // The turn the animator starts playing the state (at the start of a cross-fade into it).
    virtual void onStateEnter(Animator& animator, const StateSpec& state) {
        static_cast<void>(animator);
        static_cast<void>(state);
    }
    // Every animator update while the state plays, after its events.
    virtual void onStateUpdate(Animator& animator, const StateSpec& state) {
        static_cast<void>(animator);
        static_cast<void>(state);
    }
    // When the animator stops playing the state (the end of a cross-fade out of it).
    virtual void onStateExit(Animator& animator, const StateSpec& state) {
        static_cast<void>(animator);
        static_cast<void>(state);
    }
};

// The registered behaviour types, kept as an extension of the component registry.
class BehaviourTypes {
  public:
    struct Type {
        std::string name;
        // A fresh behaviour with the fields of `fields` read into it.
        std::function<std::unique_ptr<StateBehaviour>(const nlohmann::json& fields,
                                                      data::ReadContext& context)>
            make;
        // A copy of a behaviour of this type.
        std::function<std::unique_ptr<StateBehaviour>(const StateBehaviour&)> copy;
    };

    template <class T>
    requires std::is_base_of_v<StateBehaviour, T> && std::is_copy_constructible_v<T>
    void add(std::string name) {
        Type type;
        type.name = name;
        type.make = [](const nlohmann::json& fields, data::ReadContext& context) {
            auto made = std::make_unique<T>();
            if constexpr (data::Described<T>) {
                data::fieldsOf<T>().readObject(*made, fields, context);
            } else if (!fields.empty()) {
                context.fail("this behaviour has no fields");
            }
            return std::unique_ptr<StateBehaviour>(std::move(made));
        };
        type.copy = [](const StateBehaviour& source) {
            return std::unique_ptr<StateBehaviour>(
                std::make_unique<T>(static_cast<const T&>(source)));
        };
        if (!types_.emplace(name, std::move(type)).second) {
            throw std::invalid_argument("behaviour type '" + name + "' is already registered");
        }
    }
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
