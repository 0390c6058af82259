/*
 * Takes upgrade requests for the root path and turns each stream into a connection sharing one
 * state object. Destroying the hub does not start a shutdown; call shutdown() for that.
 */
#include "backend/hub/hub.h"

#include <boost/beast/websocket/rfc6455.hpp>

#include "backend/hub/detail/connection.h"
#include "backend/hub/detail/hub_state.h"

namespace cloudd::hub {

Hub::Hub(std::shared_ptr<Directory> directory, HubConfig config)
    : state_(std::make_shared<detail::HubState>(std::move(directory), std::move(config))) {}

Hub::~Hub() = default;

bool Hub::wantsRequest(const UpgradeRequest& request) {
    // The target must match exactly, so "/?a=1" is turned down.
    return boost::beast::websocket::is_upgrade(request) && request.target() == "/";
}

void Hub::accept(TlsStream stream, UpgradeRequest request) {
    accept(TlsWebSocketStream(std::move(stream)), std::move(request));
}

void Hub::accept(TlsWebSocketStream stream, UpgradeRequest request) {
    auto connection =
        std::make_shared<detail::Connection>(state_, std::move(stream), std::move(request));
    // Must follow make_shared, because shared_from_this() needs an existing owner.
    connection->start();
}

void Hub::shutdown(std::function<void()> onAllClosed) {
    state_->shutdown(std::move(onAllClosed));
}

HubCounters Hub::counters() const {
    return state_->snapshot();
}

}  // namespace cloudd::hub
