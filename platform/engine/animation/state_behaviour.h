#pragma once
// Behaviours attached to states of an animation state machine, told when the state is
// entered, updated and left. Types are registered by name (with their configured fields,
// as components are) and named in the controller's data; each animator gets its own copy
// of each behaviour. Game thread.
//
//   // reset_animator_bool.h
//   class ResetAnimatorBool : public animation::StateBehaviour {
//     public:
//       bool isCharacter = true;
//       static void describe(data::Fields<ResetAnimatorBool>& f);  // body in the .cpp
//       void onStateEnter(animation::Animator& animator, const animation::StateSpec&) override;
//   };
//   // where the game registers its types (behaviour_types.h)
//   animation::registerBehaviour<ResetAnimatorBool>(registry, "ResetAnimatorBool");

#include <functional>
#include <memory>
#include <string>

#include "platform/engine/data/fields_fwd.h"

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

// A registered behaviour type, erased (behaviour_types.h makes them).
struct BehaviourType {
    std::string name;
    // A fresh behaviour with the fields of `fields` read into it.
    std::function<std::unique_ptr<StateBehaviour>(const nlohmann::json& fields,
                                                  data::ReadContext& context)>
        make;
    // A copy of a behaviour of this type.
    std::function<std::unique_ptr<StateBehaviour>(const StateBehaviour&)> copy;
};

}  // namespace platform::engine::animation
