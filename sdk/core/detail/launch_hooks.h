#pragma once
// How a connection's launch reaches the parts of the SDK above the core: the web
// API's pump mode and the messaging client. cloud::start installs them for its engine
// and Sdk::shutdown takes them away; a launch without them is refused.

#include <functional>
#include <memory>

namespace platform::engine {
class Engine;
}

namespace cloud {

class CloudGame;
class MessagingClientLink;

namespace detail {

struct LaunchHooks {
    // The engine the SDK was started for: launches run on its game thread.
    platform::engine::Engine* engine = nullptr;
    // Switches the web API to pump mode when it has no pump yet (a web game's launch).
    std::function<void(CloudGame&)> enableWebPump;
    // Creates the messaging client of `game`, copies the connection's credentials and
    // time-out into it, attaches the connection's handlers to its events and creates
    // its channel lists. The launch then stores it as `vant` and starts it.
    std::function<std::shared_ptr<MessagingClientLink>(const std::shared_ptr<CloudGame>& game)>
        createMessagingClient;
};

// Any thread; replaces the hooks for later launches ({} takes them away).
void setLaunchHooks(LaunchHooks hooks);
LaunchHooks launchHooks();

}  // namespace detail
}  // namespace cloud
