/*
 * Ties one connection to the engine's shared event pump. The constructor finds or creates the pump
 * object, keeps a share of its list and registers the connection there; Dispose takes the
 * connection out again through that share, without needing the pump.
 */
#include "sdk/core/game_event_dispatcher.h"

#include <mutex>

#include "platform/engine/engine.h"
#include "platform/engine/game_object.h"
#include "sdk/core/cloud_game.h"
#include "sdk/core/invalid_operation.h"

namespace cloud {
namespace {

// Type-wide lock: concurrent first registrations create one pump object.
std::mutex& pumpTypeLock() {
    static std::mutex* const lock = new std::mutex();  // never destroyed, by design
    return *lock;
}

}  // namespace

_uwpGameEventDispatcher_::_uwpGameEventDispatcher_(const std::shared_ptr<CloudGame>& registered)
    : game(registered.get()) {
    auto* engine = platform::engine::Engine::current();
    if (engine == nullptr) {
        throw InvalidOperationError("the event pump needs the game thread of a live engine");
    }
    // Held from the look-up to the registration, so two threads cannot both miss the object and
    // each create one.
    std::lock_guard guard(pumpTypeLock());
    _QelUged_* pump = nullptr;
    if (platform::engine::GameObject* object = engine->findObject(_QelUged_::kObjectName)) {
        pump = object->getComponent<_QelUged_>();
        // An object of that name without the component is reused and completed.
        if (pump == nullptr) {
            pump = &object->addComponent<_QelUged_>();
        }
    } else {
        platform::engine::GameObject& created = engine->createObject(_QelUged_::kObjectName);
        created.setHiddenFromHierarchy(true);
        pump = &created.addComponent<_QelUged_>();
    }
    tovrinuged = pump->allGame();
    pump->SetCloudGame(registered);
}

void _uwpGameEventDispatcher_::Dispose() {
    if (!tovrinuged) {
        return;
    }
    std::lock_guard guard(tovrinuged->lock);
    // Compares addresses only and never dereferences game; a repeated call finds nothing to erase.
    std::erase_if(tovrinuged->games, [&](const auto& entry) { return entry.first == game; });
}

}  // namespace cloud
