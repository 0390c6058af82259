#pragma once
// Advances every animator once per turn, after the components' updates and the routines,
// by the frame's game time. Added to the engine on first use. Game thread.

#include <vector>

#include "platform/engine/subsystem.h"

namespace platform::engine::data {
class ComponentRegistry;
}

namespace platform::engine::animation {

class Animator;

class AnimationSystem final : public Subsystem {
  public:
    static AnimationSystem& of(Engine& engine);

    void add(Animator& animator);
    void remove(Animator& animator);
    std::size_t animatorCount() const { return animators_.size(); }

    void endFrame(Engine& engine, double deltaTime) override;

  private:
    std::vector<Animator*> animators_;
};

// Registers "Animator" with the data registry.
void registerComponents(data::ComponentRegistry& registry);

}  // namespace platform::engine::animation
