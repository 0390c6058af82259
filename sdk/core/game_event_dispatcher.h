#pragma once
// One connection's registration with the event pump: created by the engine launch
// on the game thread, it finds or creates the hidden pump object and registers the
// connection; Dispose (any thread) removes it again.

#include <memory>

#include "sdk/core/event_pump.h"

namespace cloud {

class _uwpGameEventDispatcher_ {
  public:
    // Game thread of a live engine; throws InvalidOperationError without one.
    explicit _uwpGameEventDispatcher_(const std::shared_ptr<CloudGame>& game);
    _uwpGameEventDispatcher_(const _uwpGameEventDispatcher_&) = delete;
    _uwpGameEventDispatcher_& operator=(const _uwpGameEventDispatcher_&) = delete;

    // Any thread; removes the connection from the pump's list.
    void Dispose();

    // The pump's list (shared with the pump component) and the registered connection.
    std::shared_ptr<detail::RegisteredGames> tovrinuged;
    CloudGame* game;
};

}  // namespace cloud
