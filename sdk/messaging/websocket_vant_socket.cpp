/*
 * Adapts the platform's WebSocket client to the socket interface of the messaging client. Calls go
 * down to the one client object after a translation of states and send results; events come up
 * through handlers moved into it at construction. Sends check for disposal first, so a caller can
 * tell a disposed socket (an exception) from one that is merely not open (false).
 */
#include "sdk/messaging/websocket_vant_socket.h"

#include "platform/log/log.h"
#include "platform/net/websocket/websocket_client.h"

namespace cloud {

namespace {

namespace ws = platform::net::websocket;

class WebSocketVantSocket final : public VantSocket {
  public:
    WebSocketVantSocket(const std::string& url, const std::vector<std::string>& subprotocols,
                        VantSocketEvents events)
        : client_(url, optionsFor(subprotocols), eventsFor(std::move(events))) {}

    bool open() override {
        if (client_.open()) {
            return true;
        }
        // The caller gets only false and no event follows, so the reason would be lost if it were
        // not logged here.
        platform::log::warning("vant: the WebSocket could not start: {}", client_.startError());
        return false;
    }

    VantSocketState state() const override {
        switch (client_.state()) {
            case ws::State::connecting:
                return VantSocketState::connecting;
            case ws::State::open:
                return VantSocketState::open;
            case ws::State::closing:
                return VantSocketState::closing;
            // Leaves the switch for the shared return below, which also gives every path out of
            // the function a value.
            case ws::State::closed:
                break;
        }
        return VantSocketState::closed;
    }

    bool sendText(std::string_view text) override {
        refuseWhenDisposed();
        // Only a queued message counts as accepted; whatever else the client answers becomes
        // false.
        return client_.sendText(text) == ws::SendResult::queued;
    }

    bool sendBinary(std::span<const std::uint8_t> bytes) override {
        refuseWhenDisposed();
        return client_.sendBinary(bytes) == ws::SendResult::queued;
    }

    void close() override { client_.close(); }
    void runDeliveryLoop() override { client_.runDeliveryLoop(); }
    void dispose() override { client_.dispose(); }
    bool isSocketThread() const override { return client_.isIoThread(); }

  private:
    static ws::WebSocketOptions optionsFor(const std::vector<std::string>& subprotocols) {
        ws::WebSocketOptions options;
        options.subprotocols = subprotocols;
        // The dispatch thread that runs the delivery loop is started from the open event.
        options.connectionEvents = ws::ConnectionEventThread::ioThread;
        return options;
    }

    static ws::WebSocketEvents eventsFor(VantSocketEvents events) {
        ws::WebSocketEvents out;
        out.onOpen = std::move(events.onOpen);
        out.onError = std::move(events.onError);
        out.onClose = std::move(events.onClose);
        // Only the data is passed on, so text and binary messages look alike to the receiver. An
        // empty handler drops the message instead of throwing.
        out.onMessage = [onMessage = std::move(events.onMessage)](ws::Message message) {
            if (onMessage) {
                onMessage(std::move(message.data));
            }
        };
        return out;
    }

    // Carries no error code, because disposal has no socket error behind it here.
    void refuseWhenDisposed() const {
        if (client_.isDisposed()) {
            throw VantSendError(VantSendError::Kind::disposed, std::nullopt,
                                "the WebSocket was disposed");
        }
    }

    ws::WebSocketClient client_;
};

}  // namespace

VantSocketFactory makeWebSocketVantSocketFactory() {
    return [](const std::string& url, const std::vector<std::string>& subprotocols,
              VantSocketEvents events) -> std::unique_ptr<VantSocket> {
        return std::make_unique<WebSocketVantSocket>(url, subprotocols, std::move(events));
    };
}

}  // namespace cloud
