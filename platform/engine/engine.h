#pragma once
// The game engine core: the loop, the run queue, scene objects and their components,
// scene loads, time and routines.
//
// Threads. The game thread is the thread that constructed the engine; it drives tick()
// and is the only thread that may touch objects, components, scenes or time. Other
// threads may only post() work, requestQuit(), or hold the run queue. The engine creates
// no threads.
//
// One turn of the loop, tick(realDelta):
//   1. frontend beginTurn (input, window events)
//   2. a scene load requested between turns is applied
//   3. the run queue is drained: work posted before this point runs, oldest first; work
//      posted during the drain waits for the next turn
//   4. clocks advance: game delta = min(realDelta, maxDeltaTime) x time scale
//   5. fixed steps, as many as the accumulated game time holds (at most
//      maxFixedStepsPerTurn; a larger backlog is dropped): each runs the first-run pass,
//      every component's onFixedUpdate, then every subsystem's fixedStep
//   6. the first-run pass, subsystems' beginFrame, every component's onUpdate, the
//      routines whose waits are over, subsystems' endFrame
//   7. frontend present
//   8. deferred destruction; then a requested scene load; then, if quit was requested,
//      quit notices to every component and the teardown of every object
// Components are called in the order they were added, so runs fed the same deltas and
// the same posted work produce the same sequence of calls.

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "platform/engine/component.h"
#include "platform/engine/frontend.h"
#include "platform/engine/game_object.h"
#include "platform/engine/object_template.h"
#include "platform/engine/routine.h"
#include "platform/engine/run_queue.h"
#include "platform/engine/scene.h"
#include "platform/engine/subsystem.h"
#include "platform/engine/time.h"

namespace platform::engine {

namespace detail {
class RoutineScheduler;
}

struct EngineSettings {
    double fixedDeltaTime = 0.02;   // game seconds per fixed step
    int maxFixedStepsPerTurn = 10;  // caps the catch-up after a slow turn
    double maxDeltaTime = 0.25;     // real seconds of one turn counted at most
};

class Engine {
  public:
    explicit Engine(EngineSettings settings = {});
    // Destroys every object (onDestroy, no quit notices) and closes the run queue.
    ~Engine();
    Engine(const Engine&) = delete;
    Engine& operator=(const Engine&) = delete;

    // The engine whose game thread is the calling thread (the innermost, when a test
    // nests two); nullptr on any other thread.
    static Engine* current();

    // ---- the loop (game thread) ----
    // Runs one turn with `realDeltaSeconds` of real time. Does nothing once quit.
    void tick(double realDeltaSeconds);
    // True inside tick().
    bool inTurn() const { return inTurn_; }

    // ---- quitting ----
    // Any thread. The quit happens at the end of the current turn (game thread) or of
    // the turn that drains this request (other threads, so it follows what that thread
    // posted before).
    void requestQuit();
    bool quitRequested() const { return quitRequested_; }
    // True after the quit notices and the teardown.
    bool hasQuit() const { return hasQuit_; }
    // Game thread. Sends onApplicationPause(paused) to every component now.
    void sendApplicationPause(bool paused);

    // ---- time (game thread) ----
    const Time& time() const { return time_; }
    // Read back at once; the clocks use it from the next turn. Negative or non-finite values are
    // refused (false).
    bool setTimeScale(double scale);
    const EngineSettings& settings() const { return settings_; }

    // ---- the run queue ----
    // Any thread; false when the engine has stopped (the work is dropped).
    bool post(RunQueue::Work work) { return runQueue_->post(std::move(work)); }
    // For background code that must reach the game thread later: keep this, not the
    // engine. Posts fail harmlessly once the engine has stopped.
    std::shared_ptr<RunQueue> runQueue() const { return runQueue_; }

    // ---- objects (game thread) ----
    // A new active root object (or a child of `parent`) in the current scene.
    GameObject& createObject(std::string name, GameObject* parent = nullptr);
    // A new object named after the template, at `position` (scene coordinates), built by
    // the template.
    GameObject& instantiate(const ObjectTemplate& source, const Vec3& position = {},
                            GameObject* parent = nullptr);
    // Marks for destruction at the end of the turn (children included). Safe from any
    // hook, including the object's own onCreate.
    void destroy(GameObject& object);
    void destroy(Component& component);
    // Keeps the object's root object (and so the object) across scene loads.
    void keepAcrossLoads(GameObject& object);
    // The first live object with this name, hidden ones included, in creation order.
    GameObject* findObject(std::string_view name) const;
    // The root objects a hierarchy listing shows: live, not hidden, in creation order.
    std::vector<GameObject*> hierarchyRoots() const;
    // Live objects, hidden ones included.
    std::size_t objectCount() const;

    // The first live component of type T (or derived) in creation order; by default only
    // on objects active in the hierarchy.
    template <class T>
    T* findComponent(bool includeInactive = false) const {
        for (Component* component : components_) {
            if (auto* match = dynamic_cast<T*>(component);
                match != nullptr && isFindable(*component, includeInactive)) {
                return match;
            }
        }
        return nullptr;
    }
    template <class T>
    std::vector<T*> findComponents(bool includeInactive = false) const {
        std::vector<T*> found;
        for (Component* component : components_) {
            if (auto* match = dynamic_cast<T*>(component);
                match != nullptr && isFindable(*component, includeInactive)) {
                found.push_back(match);
            }
        }
        return found;
    }

    // ---- scenes (game thread) ----
    SceneCatalog& scenes() { return scenes_; }
    // Requests a load: every object not kept across loads is destroyed and the scene's
    // builder runs, at the end of the current turn (or at the start of the next when
    // requested between turns). The last request of a turn wins. False, with a warning,
    // for a scene that is not registered.
    bool loadScene(int buildIndex);
    bool loadScene(std::string_view name);
    const SceneInfo& activeScene() const { return activeScene_; }

    // ---- extension points (game thread) ----
    // Subsystems are driven in the order added; the engine owns them.
    Subsystem& addSubsystem(std::unique_ptr<Subsystem> subsystem);
    template <class T>
    T* findSubsystem() const {
        for (const auto& subsystem : subsystems_) {
            if (auto* match = dynamic_cast<T*>(subsystem.get())) {
                return match;
            }
        }
        return nullptr;
    }
    // Replaces the host (headless by default).
    void setFrontend(std::unique_ptr<Frontend> frontend);
    Frontend& frontend() { return *frontend_; }

    // ---- routines not bound to a component (game thread) ----
    // For game-thread work of objects that are not components (a connection's event
    // dispatcher): runs at once up to its first co_await; lives until it finishes, is
    // stopped, or the engine tears down.
    RoutineHandle startRoutine(Routine routine);
    void stopRoutine(const RoutineHandle& handle);

    // The routine scheduler of this engine (used by Component and the awaitables).
    detail::RoutineScheduler& routines() { return *routines_; }

  private:
    friend class GameObject;

    void assertGameThread(const char* what) const;
    static bool isFindable(const Component& component, bool includeInactive);
    void registerComponent(Component& component);
    void startPending();
    void runFixedStep();
    void runFrame();
    void markDestroy(GameObject& object);
    void notifyDestroy(Component& component);
    void processDestroys();
    void applySceneLoad();
    void performQuit();
    void teardown();
    template <class Work>
    void guarded(const char* what, Work&& work);
    template <class Hook>
    void callHook(Component& component, const char* hookName, Hook&& hook);

    EngineSettings settings_;
    std::thread::id gameThread_;
    std::shared_ptr<RunQueue> runQueue_;
    std::unique_ptr<detail::RoutineScheduler> routines_;
    std::unique_ptr<Frontend> frontend_;
    std::vector<std::unique_ptr<Subsystem>> subsystems_;
    SceneCatalog scenes_;
    SceneInfo activeScene_;
    std::optional<SceneDefinition> pendingScene_;
    Time time_;
    std::int64_t accumulatorNs_ = 0;

    std::uint64_t nextObjectId_ = 1;
    std::vector<std::unique_ptr<GameObject>> objects_;  // creation order
    std::vector<Component*> components_;                // creation order, across objects
    std::vector<Component*> pendingStart_;
    std::vector<GameObject*> doomedObjects_;
    std::vector<Component*> doomedComponents_;

    Engine* previousOnThread_ = nullptr;
    bool inTurn_ = false;
    bool tornDown_ = false;
    std::atomic<bool> quitRequested_{false};
    std::atomic<bool> hasQuit_{false};
};

// True on the thread that runs a live engine's loop.
bool isGameThread();

// Any thread: posts to the run queue of the live engine (the most recently constructed
// one; when a nested engine ends, the one it was nested in). False when there is none.
bool postToGameThread(RunQueue::Work work);

}  // namespace platform::engine
