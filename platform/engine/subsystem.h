#pragma once
// A facility that the loop drives alongside the components (physics, animation, UI,
// audio). Hooks run on the game thread; the turn order is described in engine.h.

#include "platform/engine/scene.h"

namespace platform::engine {

class Engine;

class Subsystem {
  public:
    virtual ~Subsystem() = default;

    // After the components' onFixedUpdate of each fixed step (physics steps here and
    // delivers its contacts). `fixedDeltaTime` in game seconds.
    virtual void fixedStep(Engine& engine, double fixedDeltaTime) {
        static_cast<void>(engine);
        static_cast<void>(fixedDeltaTime);
    }
    // Before the components' onUpdate (input hit-testing delivers control events here).
    virtual void beginFrame(Engine& engine) { static_cast<void>(engine); }
    // After the components' onUpdate and the routines (animation advances here).
    virtual void endFrame(Engine& engine, double deltaTime) {
        static_cast<void>(engine);
        static_cast<void>(deltaTime);
    }
    // After a scene load has built the new scene.
    virtual void sceneLoaded(Engine& engine, const SceneInfo& scene) {
        static_cast<void>(engine);
        static_cast<void>(scene);
    }
};

}  // namespace platform::engine
