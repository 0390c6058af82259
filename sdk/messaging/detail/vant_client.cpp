/*
 * Builds the messaging client of a launch and ties its events to the connection. vantClientMaker
 * settles the login services and socket factory once and returns a callable; each call of it runs
 * createVantClient, which fills in the credentials and attaches the handlers before the launch
 * receives the client. Events then travel from the client's lists through weak references to the
 * connection, and are dropped once it is gone.
 */
#include "sdk/messaging/detail/vant_client.h"

#include "sdk/core/cloud_game.h"
#include "sdk/messaging/message_routing.h"
#include "sdk/messaging/webapi_login_services.h"
#include "sdk/messaging/websocket_vant_socket.h"

namespace cloud::detail {

std::shared_ptr<_Vant_> createVantClient(const std::shared_ptr<CloudGame>& game,
                                         _Vant_::Dependencies dependencies) {
    auto client = std::make_shared<_Vant_>(game, std::move(dependencies));
    client->launcher = game->launcher;
    client->userid = game->gameUserid();
    client->passwd = game->gamePasswd();
    client->gguid = game->gameGGUID();
    client->cert = game->gameCert();
    client->iVantTimeout = game->iVantTimeout();

    // The handlers live as long as the client's lists; they reach the connection weakly
    // (it owns the client).
    const std::weak_ptr<CloudGame> weakGame = game;
    // The message handler needs the client itself, yet is stored in that client's own list: a
    // shared_ptr captured there would form a cycle and keep the client alive for good.
    const std::weak_ptr<_Vant_> weakClient = client;
    client->onCompletion
        .attach([weakGame](const std::any& sender) {
            if (const auto target = weakGame.lock()) {
                target->OnVantComplition(sender);
            }
        })
        .release();
    client->onStateChanged
        .attach([weakGame](const std::any& sender, const CloudEventArgs& e) {
            if (const auto target = weakGame.lock()) {
                target->OnVantStateChanged(sender, e);
            }
        })
        .release();
    client->onMessageIn
        .attach([weakGame, weakClient](const std::any& sender, const CloudEventArgs& e) {
            // Both locks are held through the call, so neither the connection nor the client,
            // whose delay the routing reads, can be destroyed in the middle of it.
            const auto target = weakGame.lock();
            const auto self = weakClient.lock();
            if (target && self) {
                OnMessageIn_MT(*target, *self, sender, e);
            }
        })
        .release();
    client->onSubscribeFeedback
        .attach([weakGame](const std::any& sender, const CloudEventArgs& e) {
            if (const auto target = weakGame.lock()) {
                target->OnSubscribeFeedback(sender, e);
            }
        })
        .release();
    return client;
}

MessagingClientMaker vantClientMaker(std::shared_ptr<VantLoginServices> services,
                                     VantSocketFactory socketFactory,
                                     std::optional<std::int32_t> handshakeTimeout) {
    _Vant_::Dependencies dependencies;
    // Chosen here and not in the lambda, so the clients of one maker share a single services
    // object.
    dependencies.services = services ? std::move(services) : makeWebApiLoginServices();
    dependencies.socketFactory =
        socketFactory ? std::move(socketFactory) : makeWebSocketVantSocketFactory();
    return [dependencies, handshakeTimeout](
               const std::shared_ptr<CloudGame>& game) -> std::shared_ptr<MessagingClientLink> {
        auto client = createVantClient(game, dependencies);
        // Has to follow createVantClient, which has just set the connection's own value: with
        // 10000 there and 3000 here, the client ends up with 3000. The test is for presence, so a
        // given 0 also replaces it.
        if (handshakeTimeout) {
            client->iVantTimeout = *handshakeTimeout;
        }
        return client;
    };
}

}  // namespace cloud::detail
