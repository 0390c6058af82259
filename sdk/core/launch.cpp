// The launch wiring of a connection: the core's share (flags, dispatcher, event
// pump) and the hooks to the web API's pump mode and the messaging client.

#include <mutex>

#include "platform/engine/engine.h"
#include "platform/log/log.h"
#include "sdk/core/cloud_codes.h"
#include "sdk/core/cloud_game.h"
#include "sdk/core/detail/launch_hooks.h"
#include "sdk/core/game_event_dispatcher.h"
#include "sdk/core/thread_model.h"

namespace cloud {
namespace detail {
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

}  // namespace detail

namespace {

// Why a launch on this thread cannot proceed, or nullptr when it can.
const char* environmentRefusal(const detail::LaunchHooks& hooks) {
    auto* engine = platform::engine::Engine::current();
    if (engine == nullptr) {
        return "no engine runs on this thread";
    }
    if (!hooks.createMessagingClient) {
        return "the SDK is not started (cloud::start)";
    }
    if (hooks.engine != nullptr && hooks.engine != engine) {
        return "this is not the game thread of the engine the SDK was started for";
    }
    return nullptr;
}

}  // namespace

// Game thread. Checked before anything changes, so that a refused connection can
// still launch later.
bool CloudGame::refuseLaunch() {
    if (!weak_from_this().lock() || Disposed()) {
        platform::log::error("cloud: launch refused: the connection is {}",
                             Disposed() ? "disposed" : "not owned by a shared pointer");
        return true;
    }
    if (const char* reason = environmentRefusal(detail::launchHooks())) {
        // Reported at once on this thread: without a launch no queue would deliver it.
        platform::log::error("cloud: launch refused: {}; completion {}", reason,
                             CompletionCode::SocketStartFailed);
        fields().completionCode = CompletionCode::SocketStartFailed;
        _OnVantComplition();
        return true;
    }
    return false;
}

// Game thread.
void CloudGame::KelmLaunch() {
    if (HasLaunched() || refuseLaunch()) {
        return;
    }
    fields().UsePseudoSTA = true;
    fields().EventDispatcherRequired = true;
    fields().iVantTimeout = 20000;
    _ThreadModel_::instance().UsePSTA = true;
    _Launch();
}

// Game thread.
void CloudGame::_Launch() {
    if (HasLaunched()) {
        return;
    }
    const auto self = shared_from_this();
    fields().HasLaunched = true;

    _ThreadModel_::instance().UseASYNC = true;
    fields().UsePseudoASYNC = true;
    if (!usePseudoAsyncAction_) {
        usePseudoAsyncAction_ = [this] { EventDispatcherAsync(); };
        usePseudoAsyncAction_();
    }

    const detail::LaunchHooks hooks = detail::launchHooks();
    if (IsWebGame() && hooks.enableWebPump) {
        hooks.enableWebPump(*this);
    }
    if (UsePseudoSTA() && !hasEventDispatcherRunner()) {
        setEventDispatcherRunner(std::make_unique<_uwpGameEventDispatcher_>(self));
    }

    auto client = hooks.createMessagingClient ? hooks.createMessagingClient(self) : nullptr;
    if (!client) {
        platform::log::error("cloud: launch without a messaging client: it could not be created");
        return;
    }
    setVant(client);
    client->Launch();
}

}  // namespace cloud
