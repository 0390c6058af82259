#pragma once
// The base of every behaviour attached to a scene object. The engine calls the hooks on
// the game thread, in the order components were added across the whole scene:
//
//   onCreate            when added (also for objects built by a scene load or template)
//   onStart             once, before the first onFixedUpdate/onUpdate, when active
//   onFixedUpdate       every fixed step (0.02 s of game time) while active and enabled
//   onUpdate            every turn of the loop while active and enabled
//   onApplicationPause  when the application goes to the background (true) or returns
//   onApplicationQuit   once, when the application quits, before everything is destroyed
//   onDestroy           when the component or its object is destroyed (end of a turn)
//
// An exception escaping a hook is logged and the loop goes on. Do teardown in onDestroy,
// not in the destructor: the destructor runs while the engine frees the object.

#include <memory>

#include "platform/engine/routine.h"

namespace platform::engine {

class Engine;
class GameObject;
class Time;

class Component {
  public:
    Component() = default;
    virtual ~Component();
    Component(const Component&) = delete;
    Component& operator=(const Component&) = delete;

    // Game thread, for every accessor below.
    GameObject& gameObject() const { return *object_; }
    Engine& engine() const;
    const Time& time() const;

    bool enabled() const { return enabled_; }
    void setEnabled(bool enabled) { enabled_ = enabled; }
    // Enabled, on an object active in the hierarchy, and not being destroyed.
    bool isActiveAndEnabled() const;
    // True from the moment it (or its object) is marked for destruction.
    bool isDestroyed() const { return destroyPending_; }
    bool started() const { return started_; }

    // Starts `routine` now: it runs up to its first co_await before this returns. Its
    // lifetime is bound to this component. Refused (empty handle) once destroyed.
    RoutineHandle startRoutine(Routine routine);
    // Stops a routine of this component; a routine may stop itself.
    void stopRoutine(const RoutineHandle& handle);
    void stopAllRoutines();

    // Expires when the component is freed; what Ref<> watches.
    std::weak_ptr<const void> lifeToken() const { return life_; }

  protected:
    virtual void onCreate() {}
    virtual void onStart() {}
    virtual void onUpdate() {}
    virtual void onFixedUpdate() {}
    virtual void onApplicationPause(bool paused) { static_cast<void>(paused); }
    virtual void onApplicationQuit() {}
    virtual void onDestroy() {}

  private:
    friend class Engine;
    friend class GameObject;

    GameObject* object_ = nullptr;
    bool enabled_ = true;
    bool started_ = false;
    bool destroyPending_ = false;
    bool destroyNotified_ = false;
    std::shared_ptr<const int> life_ = std::make_shared<const int>(0);
};

}  // namespace platform::engine
