/*
 * Plays a state machine made of a current state and, during a cross-fade, a next one, each with
 * its own time. A frame runs through advance(): queued exit and enter hooks first, then time and
 * event collection, the end of a fade or a new transition, the pose, and last the events and
 * update hooks. crossFade() and finishFade() change the states at once but only queue the hooks.
 * Playing entries and due events point into the controller, so advance() holds a reference to it
 * throughout.
 */
#include "platform/engine/animation/animator.h"

// How this file is organised: set-up and parameters; cross-fades; the update (hooks, time
// and events, transitions, pose); sampling keyframes.

#include <algorithm>
#include <cmath>
#include <exception>

#include "platform/engine/animation/animation_system.h"
#include "platform/engine/data/method_binding.h"
#include "platform/engine/engine.h"
#include "platform/log/log.h"

namespace platform::engine::animation {
namespace {

float lerp(float a, float b, float t) {
    return a + (b - a) * t;
}
Vec2 lerp(Vec2 a, Vec2 b, float t) {
    return {lerp(a.x, b.x, t), lerp(a.y, b.y, t)};
}
Colour lerp(const Colour& a, const Colour& b, float t) {
    return {lerp(a.r, b.r, t), lerp(a.g, b.g, t), lerp(a.b, b.b, t), lerp(a.a, b.a, t)};
}
Picture lerp(const Picture& a, const Picture& b, float t) {
    return t < 1 ? a : b;  // pictures swap, they do not blend
}

// The value of one property at `time` from the keys that carry it.
template <class Value>
std::optional<Value> sampleTrack(const std::vector<Keyframe>& keys, float time,
                                 std::optional<Value> Keyframe::*property) {
    // Needs the keys sorted by time: the scan keeps the last key at or before the time and stops
    // at the first later one. Keys without this property are passed over, so each property runs
    // between its own neighbours.
    const Keyframe* before = nullptr;
    const Keyframe* after = nullptr;
    for (const Keyframe& key : keys) {
        if (!(key.*property)) {
            continue;
        }
        if (key.time <= time) {
            before = &key;
        } else {
            after = &key;
            break;
        }
    }
    if (before == nullptr && after == nullptr) {
        return std::nullopt;
    }
    // Before the first key its value already holds, and after the last key that value stays;
    // nothing is extrapolated.
    if (before == nullptr) {
        return *(after->*property);
    }
    if (after == nullptr) {
        return *(before->*property);
    }
    // The divisor is above zero because before->time <= time < after->time. With keys at 1 s and 3
    // s, a time of 1.5 s gives t = 0.25.
    const float t = (time - before->time) / (after->time - before->time);
    return lerp(*(before->*property), *(after->*property), t);
}

template <class Value>
void blend(std::optional<Value>& into, const std::optional<Value>& other, float weight) {
    if (!other) {
        return;
    }
    // A property that only the incoming state animates takes its value at once, without a blend.
    // One that only the outgoing state animates keeps its value until the fade ends.
    into = into ? lerp(*into, *other, weight) : *other;
}

}  // namespace

Animator::~Animator() = default;

void Animator::describe(data::Fields<Animator>& f) {
    f("controller", &Animator::controllerField_)("applyTransform", &Animator::applyTransform_)(
        "speed", &Animator::speed_);
}

void Animator::onCreate() {
    AnimationSystem::of(engine()).add(*this);
    registered_ = true;
    // A controller already set by code takes precedence over the one from the data.
    if (controllerField_ && !controller_) {
        setController(controllerField_);
    }
}

void Animator::onStart() {
    // Taken once at the start. Pose positions are offsets added to this base rather than to the
    // last frame's result, so they do not pile up.
    basePosition_ = gameObject().transform().localPosition;
    baseScale_ = gameObject().transform().localScale;
}

void Animator::onDestroy() {
    // Without this check, of() could add an AnimationSystem to the engine merely to remove nothing
    // from it.
    if (registered_) {
        AnimationSystem::of(engine()).remove(*this);
        registered_ = false;
    }
}

// The playing states, the queued hooks and the behaviour copies all refer to the old controller by
// pointer or index, so they are dropped together. Clearing the queues also means that the state
// cut off here gets no exit hook.
void Animator::setController(std::shared_ptr<const AnimatorController> controller) {
    controller_ = std::move(controller);
    parameters_.clear();
    behaviours_.clear();
    current_.reset();
    next_.reset();
    pendingEnter_.clear();
    pendingExit_.clear();
    pose_ = {};
    if (!controller_) {
        return;
    }
    for (const auto& [name, value] : controller_->parameters) {
        parameters_.emplace(name, value);
    }
    for (const StateSpec& state : controller_->states) {
        // Adds an entry even for a state without behaviours, so that a state has the same index
        // here as in controller_->states. The copies belong to this animator; the prototypes stay
        // in the controller, which other animators may share.
        auto& copies = behaviours_.emplace_back();
        for (const BehaviourSpec& spec : state.behaviours) {
            if (spec.kind != nullptr && spec.prototype) {
                copies.push_back(spec.kind->copy(*spec.prototype));
            }
        }
    }
}

bool Animator::setBool(std::string_view name, bool value) {
    auto it = parameters_.find(name);
    if (it == parameters_.end()) {
        log::warning("animation: '{}' has no parameter '{}'", gameObject().name(), name);
        return false;
    }
    it->second = value;
    return true;
}

bool Animator::getBool(std::string_view name) const {
    // An unknown name reads as false without a warning, unlike in setBool().
    auto it = parameters_.find(name);
    return it != parameters_.end() && it->second;
}

const std::string& Animator::currentState() const {
    static const std::string none;
    return current_ ? current_->state->name : none;
}

const std::string& Animator::nextState() const {
    static const std::string none;
    return next_ ? next_->state->name : none;
}

double Animator::normalizedTime() const {
    if (!current_) {
        return 0;
    }
    const double length = current_->state->length;
    // Loops are not wrapped: 5 s into a state of 2 s gives 2.5. A state of length 0 counts as
    // fully played.
    return length > 0 ? current_->time / length : 1;
}

// ---- cross-fades ----

Animator::Playing Animator::playingOf(const StateSpec& state) const {
    // The index comes from the element's address, so the state must be an element of
    // controller_->states and not a copy.
    const auto index = static_cast<std::size_t>(&state - controller_->states.data());
    return Playing{&state, index, 0, true};
}

bool Animator::crossFade(std::string_view name, float normalizedDuration) {
    const StateSpec* state = controller_ ? controller_->findState(name) : nullptr;
    if (state == nullptr) {
        log::warning("animation: '{}' has no state '{}'", gameObject().name(), name);
        return false;
    }
    // Completing the running fade makes its target the current state, so the new duration below is
    // measured by that state's length.
    if (next_) {
        finishFade();
    }
    const Playing target = playingOf(*state);
    pendingEnter_.push_back(target);
    // A quarter of a 2 s state gives a fade of 0.5 s. A negative duration counts as 0, and with
    // nothing playing there is nothing to fade from.
    const double duration =
        current_ ? std::max(0.0, static_cast<double>(normalizedDuration)) * current_->state->length
                 : 0;
    if (duration <= 0) {
        if (current_) {
            pendingExit_.push_back(*current_);
        }
        current_ = target;
        return true;
    }
    // The target's enter hook is already queued, but the old state's exit hook is queued only by
    // finishFade().
    next_ = target;
    fadeElapsed_ = 0;
    fadeDuration_ = duration;
    return true;
}

void Animator::finishFade() {
    if (!next_) {
        return;
    }
    if (current_) {
        pendingExit_.push_back(*current_);
    }
    // The incoming state keeps the time it has played during the fade and does not start over.
    current_ = next_;
    next_.reset();
    fadeElapsed_ = 0;
    fadeDuration_ = 0;
}

// ---- the update ----

std::vector<std::unique_ptr<StateBehaviour>>& Animator::behavioursOf(const Playing& playing) {
    return behaviours_.at(playing.index);
}

template <class Hook>
void Animator::callBehaviours(const Playing& playing, Hook hook) {
    for (auto& behaviour : behavioursOf(playing)) {
        // Each behaviour is guarded on its own, so one that throws a std::exception is logged and
        // the others still run.
        try {
            hook(*behaviour, *playing.state);
        } catch (const std::exception& e) {
            log::error("animation: a behaviour of state '{}' on '{}' failed: {}",
                       playing.state->name, gameObject().name(), e.what());
        }
    }
}

void Animator::collectEvents(const Playing& playing, double from, double to) {
    const StateSpec& state = *playing.state;
    const double length = state.length;
    // A step covers the times after from, up to and including to, so an event on the border of two
    // steps fires once. A fresh state includes from as well, otherwise an event at time 0 would be
    // missed.
    auto due = [&](double at) { return (playing.fresh ? at >= from : at > from) && at <= to; };
    for (const AnimationEvent& event : state.events) {
        if (!state.loop || length <= 0) {
            // A state that does not loop keeps counting time past its end, and events placed
            // beyond its length do not fire.
            if (event.time <= std::max(length, 0.0) && due(event.time)) {
                dueEvents_.push_back(&event);
            }
            continue;
        }
        if (event.time > length) {
            continue;
        }
        // One step may span several loops. With length 2, an event at 0.5 and a step from 1.9 to
        // 4.6, loops 0 to 2 are tried: 0.5 is not due, 2.5 and 4.5 are, so the event is queued
        // twice.
        const auto firstLoop = static_cast<long long>(std::floor(from / length));
        const auto lastLoop = static_cast<long long>(std::floor(to / length));
        for (long long loop = firstLoop; loop <= lastLoop; ++loop) {
            if (due(static_cast<double>(loop) * length + event.time)) {
                dueEvents_.push_back(&event);
            }
        }
    }
}

bool Animator::tryTransitions() {
    const std::string& now = current_->state->name;
    // The list order is the priority: the first transition that passes its checks is taken and the
    // rest are not looked at.
    for (const TransitionSpec& transition : controller_->transitions) {
        if (transition.from == "*") {
            // "*" matches whichever state is current, so without toSelf it would keep restarting
            // its own target while its conditions hold.
            if (transition.to == now && !transition.toSelf) {
                continue;
            }
        } else if (transition.from != now) {
            continue;
        }
        // Conditions compare for equality, so a parameter can be required to be false. An empty
        // list is met.
        const bool met = std::all_of(
            transition.when.begin(), transition.when.end(),
            [this](const auto& condition) { return getBool(condition.first) == condition.second; });
        if (!met) {
            continue;
        }
        // For a looping state the fraction keeps growing, so once an exit time of 0.9 has passed
        // it stays passed in later loops.
        if (transition.exitTime && normalizedTime() < *transition.exitTime) {
            continue;
        }
        return crossFade(transition.to, transition.duration);
    }
    return false;
}

void Animator::advance(double deltaSeconds) {
    if (!controller_) {
        return;
    }
    // Keeps the states alive while hooks and events run, even if one replaces it.
    const std::shared_ptr<const AnimatorController> keep = controller_;
    if (!current_) {
        const StateSpec* initial = controller_->findState(controller_->defaultState);
        if (initial == nullptr) {
            return;
        }
        current_ = playingOf(*initial);
        // Queued before the loops below, so the first state's enter hook runs in this same update.
        pendingEnter_.push_back(*current_);
    }
    // The queue is emptied before it is walked, so a hook that starts another fade adds to a new
    // list and not to the one in use.
    for (const Playing& left : std::exchange(pendingExit_, {})) {
        callBehaviours(left,
                       [this](StateBehaviour& b, const StateSpec& s) { b.onStateExit(*this, s); });
    }
    for (const Playing& entered : std::exchange(pendingEnter_, {})) {
        callBehaviours(entered,
                       [this](StateBehaviour& b, const StateSpec& s) { b.onStateEnter(*this, s); });
    }
    if (controller_ != keep || !current_) {
        return;  // a hook replaced the state machine
    }

    // A negative speed or delta holds the time still; states do not play backwards.
    const double step = std::max(0.0, deltaSeconds * speed_);
    dueEvents_.clear();
    // Must come before the time moves and before fresh is cleared, because both decide which
    // events are due.
    collectEvents(*current_, current_->time, current_->time + step);
    current_->time += step;
    current_->fresh = false;
    if (next_) {
        collectEvents(*next_, next_->time, next_->time + step);
        next_->time += step;
        next_->fresh = false;
        fadeElapsed_ += step;
        if (fadeElapsed_ >= fadeDuration_) {
            finishFade();
        }
    }
    // No transition is tried during a fade, but one may start in the very update in which a fade
    // ends.
    if (!next_) {
        tryTransitions();
    }
    // Follows the state changes, so the pose already belongs to the state chosen in this update.
    computePose();
    applyPose();

    // Events are sent after the pose is applied, so the methods they call find the object where
    // this update put it.
    const std::vector<const AnimationEvent*> events = std::exchange(dueEvents_, {});
    for (const AnimationEvent* event : events) {
        if (controller_->registry == nullptr) {
            log::warning("animation: event '{}' on '{}' has no registry to call through",
                         event->method, gameObject().name());
            continue;
        }
        if (data::sendMethod(*controller_->registry, gameObject(), event->method,
                             event->argument) == 0) {
            log::warning("animation: no component of '{}' has the method '{}' of an event",
                         gameObject().name(), event->method);
        }
    }
    if (controller_ != keep || isDestroyed()) {
        return;
    }
    // During a fade this is the outgoing state; the incoming one gets update hooks once it has
    // become current.
    if (current_) {
        callBehaviours(*current_, [this](StateBehaviour& b, const StateSpec& s) {
            b.onStateUpdate(*this, s);
        });
    }
}

// ---- the pose ----

void Animator::sample(const Playing& playing, AnimationPose& pose) const {
    const StateSpec& state = *playing.state;
    double time = playing.time;
    // At 5 s, a state of 2 s is sampled at 1 s if it loops and at 2 s if it does not, which holds
    // its last pose. With length 0 the time is used as it is.
    if (state.length > 0) {
        time = state.loop ? std::fmod(time, static_cast<double>(state.length))
                          : std::min(time, static_cast<double>(state.length));
    }
    const auto at = static_cast<float>(time);
    pose.position = sampleTrack(state.keys, at, &Keyframe::position);
    pose.scale = sampleTrack(state.keys, at, &Keyframe::scale);
    pose.tint = sampleTrack(state.keys, at, &Keyframe::tint);
    pose.picture = sampleTrack(state.keys, at, &Keyframe::picture);
}

void Animator::computePose() {
    AnimationPose now;
    if (current_) {
        sample(*current_, now);
    }
    if (next_) {
        AnimationPose target;
        sample(*next_, target);
        const auto weight = static_cast<float>(
            fadeDuration_ > 0 ? std::clamp(fadeElapsed_ / fadeDuration_, 0.0, 1.0) : 1.0);
        blend(now.position, target.position, weight);
        blend(now.scale, target.scale, weight);
        blend(now.tint, target.tint, weight);
        blend(now.picture, target.picture, weight);
    }
    // The whole pose is replaced, so a property that no playing state animates becomes empty
    // instead of keeping its old value.
    pose_ = std::move(now);
}

void Animator::applyPose() {
    // Switching this off leaves the pose available through pose() while the transform stays
    // untouched.
    if (!applyTransform_) {
        return;
    }
    Transform& transform = gameObject().transform();
    // An unanimated property leaves the transform alone, so the object stays where it was last
    // put. Depth comes from the base.
    if (pose_.position) {
        transform.localPosition = Vec3{basePosition_.x + pose_.position->x,
                                       basePosition_.y + pose_.position->y, basePosition_.z};
    }
    if (pose_.scale) {
        transform.localScale =
            Vec3{baseScale_.x * pose_.scale->x, baseScale_.y * pose_.scale->y, baseScale_.z};
    }
}

}  // namespace platform::engine::animation
