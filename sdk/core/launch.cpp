// The launch wiring of a connection: the core's share (flags, dispatcher, event
// pump) and the hooks to the web API's pump mode and the messaging client.

#include <mutex>

#include "platform/log/log.h"
#include "sdk/core/cloud_game.h"
#include "sdk/core/game_event_dispatcher.h"
#include "sdk/core/launch_hooks.h"
#include "sdk/core/thread_model.h"

namespace cloud {
namespace {

struct HookRegistry {
    std::mutex lock;  // guards hooks; a leaf lock
    LaunchHooks hooks;
};

HookRegistry& registry() {
    static HookRegistry* const instance = new HookRegistry();  // never destroyed, by design
    return *instance;
}

}  // namespace

void setLaunchHooks(LaunchHooks hooks) {
    std::lock_guard guard(registry().lock);
    registry().hooks = std::move(hooks);
}

LaunchHooks launchHooks() {
    std::lock_guard guard(registry().lock);
    return registry().hooks;
}

// Game thread.
void CloudGame::KelmLaunch() {
    UsePseudoSTA = true;
    EventDispatcherRequired = true;
    iVantTimeout = 20000;
    _ThreadModel_::instance().UsePSTA = true;
    _Launch();
}

// Game thread.
void CloudGame::_Launch() {
    if (HasLaunched) {
        return;
    }
    const auto self = weak_from_this().lock();
    if (!self || Disposed()) {
        platform::log::error("cloud: launch refused: the connection is {}",
                             Disposed() ? "disposed" : "not owned by a shared pointer");
        return;
    }
    HasLaunched = true;

    _ThreadModel_::instance().UseASYNC = true;
    UsePseudoASYNC = true;
    if (!UsePseudoAsyncAction) {
        UsePseudoAsyncAction = [this] { EventDispatcherAsync(); };
        UsePseudoAsyncAction();
    }

    const LaunchHooks hooks = launchHooks();
    if (IsWebGame && hooks.enableWebPump) {
        hooks.enableWebPump(*this);
    }
    if (UsePseudoSTA && !hasEventDispatcherRunner()) {
        setEventDispatcherRunner(std::make_unique<_uwpGameEventDispatcher_>(self));
    }

    if (!hooks.createMessagingClient) {
        platform::log::error("cloud: launch without a messaging client: none is installed");
        return;
    }
    auto client = hooks.createMessagingClient(self);
    if (!client) {
        platform::log::error("cloud: launch without a messaging client: it could not be created");
        return;
    }
    setVant(client);
    client->Launch();
}

}  // namespace cloud
