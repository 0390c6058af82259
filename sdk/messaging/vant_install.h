#pragma once
// Puts the messaging client into the launch of every connection: after
// installVantClient(), CloudGame's launch creates a _Vant_ with these services and
// this socket. Call once at start-up, before the first launch (any thread); a later
// call replaces the set-up for later launches. The web API's own launch hook is kept.

#include <memory>

#include "sdk/messaging/vant.h"

namespace cloud {

struct VantClientSetup {
    // The web API calls of the login. Empty: the SDK's web API client.
    std::shared_ptr<VantLoginServices> services;
    // Empty: the platform's TLS WebSocket client.
    VantSocketFactory socketFactory;
};

void installVantClient(VantClientSetup setup);

// The launch's step: a client for `game` with the connection's credentials and
// time-out copied in and the connection's handlers attached. Game thread.
std::shared_ptr<_Vant_> createVantClient(const std::shared_ptr<CloudGame>& game,
                                         _Vant_::Dependencies dependencies);

}  // namespace cloud
