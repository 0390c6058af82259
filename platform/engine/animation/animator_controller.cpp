/*
 * Reads an animation state machine from data and checks it before an Animator plays it. The
 * describe() methods tie the data's field names to members, and validateFields() then sorts keys
 * and events, fills in the default state and checks that the names used by transitions exist.
 * Behaviours have a codec of their own, because their type name has to be looked up among the
 * registered types before their fields can be read.
 */
#include "platform/engine/animation/animator_controller.h"

#include <algorithm>
#include <nlohmann/json.hpp>
#include <set>

#include "platform/engine/animation/behaviour_types.h"
#include "platform/engine/data/method_binding.h"

namespace platform::engine::animation {

void Keyframe::describe(data::Fields<Keyframe>& f) {
    f("time", &Keyframe::time)("position", &Keyframe::position)("scale", &Keyframe::scale)(
        "tint", &Keyframe::tint)("picture", &Keyframe::picture);
}

void AnimationEvent::describe(data::Fields<AnimationEvent>& f) {
    f("time", &AnimationEvent::time)("method", &AnimationEvent::method)("argument",
                                                                        &AnimationEvent::argument);
}

void StateSpec::describe(data::Fields<StateSpec>& f) {
    f("name", &StateSpec::name)("length", &StateSpec::length)("loop", &StateSpec::loop)(
        "keys", &StateSpec::keys)("events", &StateSpec::events)("behaviours",
                                                                &StateSpec::behaviours);
}

void TransitionSpec::describe(data::Fields<TransitionSpec>& f) {
    f("from", &TransitionSpec::from)("to", &TransitionSpec::to)("when", &TransitionSpec::when)(
        "exitTime", &TransitionSpec::exitTime)("duration", &TransitionSpec::duration)(
        "toSelf", &TransitionSpec::toSelf);
}

void AnimatorController::describe(data::Fields<AnimatorController>& f) {
    f("parameters", &AnimatorController::parameters)(
        "defaultState", &AnimatorController::defaultState)("states", &AnimatorController::states)(
        "transitions", &AnimatorController::transitions);
}

// The result points into states, so it is valid only as long as that vector is neither changed nor
// destroyed.
const StateSpec* AnimatorController::findState(std::string_view name) const {
    for (const StateSpec& state : states) {
        if (state.name == name) {
            return &state;
        }
    }
    return nullptr;
}

void AnimatorController::validateFields(data::ReadContext& context) {
    // Kept for the animator, which calls event methods through it. The pointer does not own the
    // registry, so the registry must outlive its use here.
    registry = &context.registry();
    std::set<std::string> names;
    for (std::size_t i = 0; i < states.size(); ++i) {
        data::FieldScope scope(context, data::indexPiece(".states", i));
        StateSpec& state = states[i];
        // insert() reports false for a name seen before, so one condition covers both the missing
        // and the repeated name.
        if (state.name.empty() || !names.insert(state.name).second) {
            context.fail("state names must be present and unique ('" + state.name + "')");
        }
        // Written as a negation so that NaN is refused too; state.length < 0 would let it through.
        if (!(state.length >= 0)) {
            context.fail("a state's length is 0 or more seconds");
        }
        // Sampling stops at the first key later than the wanted time, so it depends on this order.
        // Stable sorting keeps keys of equal time as written: of two keys at 1 s, the second gives
        // the value at 1 s.
        std::stable_sort(state.keys.begin(), state.keys.end(),
                         [](const Keyframe& a, const Keyframe& b) { return a.time < b.time; });
        std::stable_sort(
            state.events.begin(), state.events.end(),
            [](const AnimationEvent& a, const AnimationEvent& b) { return a.time < b.time; });
        for (const AnimationEvent& event : state.events) {
            if (event.method.empty()) {
                context.fail("an event names a method");
            }
        }
    }
    // With no default named, the first state in the data is used. A controller without states is
    // accepted, and then has none.
    if (defaultState.empty() && !states.empty()) {
        defaultState = states.front().name;
    }
    if (!defaultState.empty() && findState(defaultState) == nullptr) {
        data::FieldScope scope(context, ".defaultState");
        context.fail("no state '" + defaultState + "'");
    }
    // "*" is allowed only as the source; a target must be a real state.
    for (std::size_t i = 0; i < transitions.size(); ++i) {
        data::FieldScope scope(context, data::indexPiece(".transitions", i));
        const TransitionSpec& transition = transitions[i];
        if (transition.from != "*" && findState(transition.from) == nullptr) {
            context.fail("no state '" + transition.from + "'");
        }
        if (findState(transition.to) == nullptr) {
            context.fail("no state '" + transition.to + "'");
        }
        for (const auto& [parameter, value] : transition.when) {
            // Caught here because the animator would read an unknown parameter as false without
            // saying so.
            if (!parameters.contains(parameter)) {
                context.fail("no parameter '" + parameter + "'");
            }
        }
    }
}

}  // namespace platform::engine::animation

namespace platform::engine::data {

void FieldCodec<MethodArgument>::read(const nlohmann::json& value, MethodArgument& out,
                                      ReadContext& context) {
    out = argumentFromJson(value, context);
}

void FieldCodec<animation::BehaviourSpec>::read(const nlohmann::json& value,
                                                animation::BehaviourSpec& out,
                                                ReadContext& context) {
    // The order matters: indexing a const JSON object with a missing key is undefined, so
    // contains() has to come before value["type"].
    if (!value.is_object() || !value.contains("type") || !value["type"].is_string()) {
        context.fail("a behaviour is {\"type\": name, \"fields\": {...}}");
    }
    for (const auto& [key, entry] : value.items()) {
        // Unknown keys are refused, so that a misspelt "fields" is reported instead of being
        // ignored.
        if (key != "type" && key != "fields") {
            context.fail("a behaviour has no '" + key + "'");
        }
    }
    const std::string type = value["type"].get<std::string>();
    const auto* types = context.registry().findExtension<animation::BehaviourTypes>();
    // A registry without any behaviour types is treated like one that lacks this type.
    const animation::BehaviourTypes::Type* kind = types == nullptr ? nullptr : types->find(type);
    if (kind == nullptr) {
        // The code below dereferences kind, so it relies on fail() not returning.
        context.fail("unknown behaviour type '" + type + "'");
    }
    FieldScope scope(context, "." + type);
    out.type = type;
    out.kind = kind;
    // Without "fields" the behaviour is built from an empty object. This one instance serves as
    // the prototype that each animator copies in setController().
    out.prototype = kind->make(value.value("fields", nlohmann::json::object()), context);
}

}  // namespace platform::engine::data
