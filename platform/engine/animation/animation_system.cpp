/*
 * Keeps a list of unowned Animator pointers and advances the started, active ones at the end of
 * each frame. Animators enter the list through add() and must leave it through remove() before
 * they die, since endFrame() dereferences what it finds there.
 */
#include "platform/engine/animation/animation_system.h"

#include <algorithm>

#include "platform/engine/animation/animator.h"
#include "platform/engine/data/component_registry.h"
#include "platform/engine/engine.h"

namespace platform::engine::animation {

AnimationSystem& AnimationSystem::of(Engine& engine) {
    if (auto* system = engine.findSubsystem<AnimationSystem>()) {
        return *system;
    }
    return static_cast<AnimationSystem&>(engine.addSubsystem(std::make_unique<AnimationSystem>()));
}

void AnimationSystem::add(Animator& animator) {
    animators_.push_back(&animator);
}

void AnimationSystem::remove(Animator& animator) {
    std::erase(animators_, &animator);
}

void AnimationSystem::endFrame(Engine& engine, double deltaTime) {
    static_cast<void>(engine);
    // Events may create or destroy animators: walk a copy, skipping the ones gone since.
    const std::vector<Animator*> animators = animators_;
    for (Animator* animator : animators) {
        // Only addresses are compared here, so a pointer that has left the list is not
        // dereferenced.
        if (std::find(animators_.begin(), animators_.end(), animator) == animators_.end()) {
            continue;
        }
        // An animator records its object's base position and scale when it starts, and the pose is
        // applied relative to them.
        if (animator->started() && animator->isActiveAndEnabled()) {
            animator->advance(deltaTime);
        }
    }
}

void registerComponents(data::ComponentRegistry& registry) {
    registry.add<Animator>("Animator");
}

}  // namespace platform::engine::animation
