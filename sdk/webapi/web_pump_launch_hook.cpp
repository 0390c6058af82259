#include "sdk/webapi/web_pump_launch_hook.h"

#include "sdk/core/launch_hooks.h"
#include "sdk/webapi/uwww.h"

namespace cloud {

void installWebPumpLaunchHook() {
    LaunchHooks hooks = launchHooks();
    // Runs on the game thread (the launch), where the pump is made at once.
    hooks.enableWebPump = [](CloudGame&) { _UWWW_::instance().ensurePump(); };
    setLaunchHooks(std::move(hooks));
}

}  // namespace cloud
