/*
 * Passes a component's calls on to the engine of the object it is attached to, with the component
 * itself as the owner of its routines.
 */
#include "platform/engine/component.h"

#include "platform/engine/detail/routine_scheduler.h"
#include "platform/engine/engine.h"
#include "platform/engine/game_object.h"

namespace platform::engine {

Component::~Component() = default;

Engine& Component::engine() const {
    return object_->engine();
}

const Time& Component::time() const {
    return engine().time();
}

bool Component::isActiveAndEnabled() const {
    return enabled_ && !destroyPending_ && object_ != nullptr && object_->activeInHierarchy();
}

RoutineHandle Component::startRoutine(Routine routine) {
    // Tested before engine() is called, because that dereferences object_ and an unattached
    // component has none.
    if (destroyPending_ || object_ == nullptr) {
        return {};
    }
    return engine().routines().start(this, std::move(routine));
}

void Component::stopRoutine(const RoutineHandle& handle) {
    engine().routines().stop(handle, this);
}

void Component::stopAllRoutines() {
    engine().routines().stopOwnedBy(*this);
}

}  // namespace platform::engine
