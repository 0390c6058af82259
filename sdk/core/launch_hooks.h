#pragma once
// How a connection's launch reaches the parts of the SDK above the core: the web
// API's pump mode and the messaging client. Those libraries install their hooks
// once, before the first launch; the core calls them from CloudGame's launch.

#include <functional>
#include <memory>

namespace cloud {

class CloudGame;
class MessagingClientLink;

struct LaunchHooks {
    // Switches the web API to pump mode when it has no pump yet (a web game's launch).
    std::function<void(CloudGame&)> enableWebPump;
    // Creates the messaging client of `game`, copies the connection's credentials and
    // time-out into it, attaches the connection's handlers to its events and creates
    // its channel lists. The launch then stores it as `vant` and starts it.
    std::function<std::shared_ptr<MessagingClientLink>(const std::shared_ptr<CloudGame>& game)>
        createMessagingClient;
};

// Any thread; replaces the hooks for later launches.
void setLaunchHooks(LaunchHooks hooks);
LaunchHooks launchHooks();

}  // namespace cloud
