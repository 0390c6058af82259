#pragma once
// An animation state machine described in data: bool parameters, states that move, scale,
// tint or swap the picture of their object over time, events that call a named method at
// a time in a state, behaviours told of state changes, and transitions taken when
// parameters match (and, optionally, once the state has played far enough). Read as a
// shared record: {"asset": "animations/unit.json"}. Immutable once read.
//
// {
//   "parameters": {"Move": false},
//   "defaultState": "Idle",
//   "states": [
//     {"name": "Idle", "length": 1, "loop": true},
//     {"name": "PlayerAttack", "length": 0.6,
//      "keys": [{"time": 0, "scale": [1, 1]}, {"time": 0.3, "scale": [1.2, 1]}],
//      "events": [{"time": 0.3, "method": "AttackMC"}],
//      "behaviours": [{"type": "ResetAnimatorBool", "fields": {"isCharacter": true}}]}
//   ],
//   "transitions": [
//     {"from": "Idle", "to": "Walk", "when": {"Move": true}, "duration": 0.1},
//     {"from": "PlayerAttack", "to": "Idle", "exitTime": 1, "duration": 0.2},
//     {"from": "*", "to": "Dead", "when": {"Dead": true}}
//   ]
// }
//
// Times are seconds of the state; `duration` and `exitTime` are fractions of the source
// state's length.

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/engine/animation/state_behaviour.h"
#include "platform/engine/data/fields_fwd.h"

namespace platform::engine::animation {

using data::Colour;
using data::Picture;
using data::Vec2;

// One key of a state's timeline; each property it carries is a key of that property.
struct Keyframe {
    float time = 0;
    std::optional<Vec2> position;  // offset from the object's own position
    std::optional<Vec2> scale;     // factor on the object's own scale
    std::optional<Colour> tint;
    std::optional<Picture> picture;

    static void describe(data::Fields<Keyframe>& f);
};

struct AnimationEvent {
    float time = 0;
    std::string method;
    data::MethodArgument argument;

    static void describe(data::Fields<AnimationEvent>& f);
};

// A behaviour named in data: its type and the configured copy each animator clones.
struct BehaviourSpec {
    std::string type;
    std::shared_ptr<const StateBehaviour> prototype;
    const BehaviourType* kind = nullptr;
};

struct StateSpec {
    std::string name;
    float length = 1;  // seconds of one play
    bool loop = false;
    std::vector<Keyframe> keys;
    std::vector<AnimationEvent> events;
    std::vector<BehaviourSpec> behaviours;

    static void describe(data::Fields<StateSpec>& f);
};

struct TransitionSpec {
    std::string from;  // a state name, or "*" for any state
    std::string to;
    std::map<std::string, bool> when;  // parameter -> required value
    std::optional<float> exitTime;     // fraction of the source state played first
    float duration = 0;                // cross-fade length, fraction of the source state
    bool toSelf = false;               // "*" transitions may restart the state they lead to

    static void describe(data::Fields<TransitionSpec>& f);
};

struct AnimatorController {
    std::map<std::string, bool> parameters;
    std::string defaultState;
    std::vector<StateSpec> states;
    std::vector<TransitionSpec> transitions;
    // Resolves the methods of events; set when read from data.
    const data::ComponentRegistry* registry = nullptr;

    const StateSpec* findState(std::string_view name) const;

    static void describe(data::Fields<AnimatorController>& f);
    // Names must agree: states unique, transitions and the default state naming states,
    // conditions naming parameters.
    void validateFields(data::ReadContext& context);
};

}  // namespace platform::engine::animation

namespace platform::engine::data {
template <>
struct FieldCodec<MethodArgument> {
    static void read(const nlohmann::json& value, MethodArgument& out, ReadContext& context);
};
template <>
struct FieldCodec<animation::BehaviourSpec> {
    static void read(const nlohmann::json& value, animation::BehaviourSpec& out,
                     ReadContext& context);
};
}  // namespace platform::engine::data
