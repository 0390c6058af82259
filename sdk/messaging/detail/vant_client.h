#pragma once
// The messaging client in every launch: cloud::start installs the maker below as the
// launch's messaging-client hook.

#include <functional>
#include <memory>
#include <optional>

#include "sdk/messaging/vant.h"

namespace cloud::detail {

using MessagingClientMaker =
    std::function<std::shared_ptr<MessagingClientLink>(const std::shared_ptr<CloudGame>& game)>;

// Makes the _Vant_ of each launch with these services (empty: the web API's) and this
// socket (empty: the platform's TLS WebSocket). A `handshakeTimeout` (milliseconds,
// <= 0 unbounded) replaces the connection's iVantTimeout as the handshake's bound.
MessagingClientMaker vantClientMaker(std::shared_ptr<VantLoginServices> services,
                                     VantSocketFactory socketFactory,
                                     std::optional<std::int32_t> handshakeTimeout = {});

// The launch's step: a client for `game` with the connection's credentials and
// time-out copied in and the connection's handlers attached. Game thread.
std::shared_ptr<_Vant_> createVantClient(const std::shared_ptr<CloudGame>& game,
                                         _Vant_::Dependencies dependencies);

}  // namespace cloud::detail
