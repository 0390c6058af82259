#pragma once
// Keeps the started routines of one engine and resumes them. Game thread only.

#include <memory>
#include <vector>

#include "platform/engine/routine.h"

namespace platform::engine {
class Engine;
}

namespace platform::engine::detail {

class RoutineScheduler {
  public:
    RoutineScheduler(Engine& engine, std::shared_ptr<RunQueue> queue);
    ~RoutineScheduler();
    RoutineScheduler(const RoutineScheduler&) = delete;
    RoutineScheduler& operator=(const RoutineScheduler&) = delete;

    Engine& engine() { return engine_; }
    const std::shared_ptr<RunQueue>& queue() const { return queue_; }

    // Takes the routine and runs it up to its first suspension. `owner` nullptr: owned by
    // the engine, stopped only by stop() or at teardown.
    RoutineHandle start(const Component* owner, Routine routine);
    // Resumes every routine whose wait is over (waits begun in this turn excluded).
    void resumeDue();
    // Resumes a routine whose posted wait has been answered.
    void resumePosted(RoutineSlot& slot);
    // Stops the routine when `owner` owns it (nullptr: an engine-owned routine).
    void stop(const RoutineHandle& handle, const Component* owner);
    void stopOwnedBy(const Component& owner);
    void stopAll();
    // Frees the slots of finished and stopped routines; only between resumptions.
    void compact();
    std::size_t activeCount() const;

  private:
    void resume(RoutineSlot& slot);
    void finish(RoutineSlot& slot);

    Engine& engine_;
    std::shared_ptr<RunQueue> queue_;
    std::vector<std::shared_ptr<RoutineSlot>> slots_;  // start order
    int resuming_ = 0;                                 // nesting depth of resume()
};

}  // namespace platform::engine::detail
