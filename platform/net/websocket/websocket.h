#pragma once
// What the layers above need of a WebSocket, as an interface so that their tests can
// put a substitute in place of the TLS client (websocket_client.h). The threading
// contract of WebSocketClient holds for every implementation: events only from
// runDeliveryLoop() (or, by option, open/error/close from the socket's own thread),
// every other method from any thread.

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace platform::net::websocket {

enum class State { connecting, open, closing, closed };

enum class SendResult {
    queued,   // accepted: sent or queued behind the send in progress
    notOpen,  // the socket is not open; nothing is sent and nothing reported
};

enum class ConnectionEventThread { deliveryLoop, ioThread };

// Close codes reported when no close frame said otherwise.
inline constexpr int kCloseNoStatus = 1005;  // the peer's close frame carried no code
inline constexpr int kCloseAbnormal = 1006;  // the connection ended without a close frame

struct Message {
    std::vector<std::uint8_t> data;
    bool isText = false;  // a text frame (UTF-8) rather than a binary one
};

struct WebSocketEvents {
    std::function<void()> onOpen;
    std::function<void(Message)> onMessage;
    std::function<void(const std::string& error)> onError;  // names the failed step
    std::function<void(int closeCode)> onClose;             // always the last event
};

struct WebSocketOptions {
    std::vector<std::string> subprotocols;  // sent as Sec-WebSocket-Protocol, in order
    std::vector<std::pair<std::string, std::string>> extraHeaders;
    std::size_t maxMessageBytes = 1024 * 1024;  // a longer incoming message fails the socket
    // Time-out of each connect step: resolve and TCP connect, TLS handshake, upgrade.
    std::chrono::seconds connectStepTimeout{30};
    // How long a close waits for the peer's answer before the socket is cut.
    std::chrono::seconds closeTimeout{5};
    ConnectionEventThread connectionEvents = ConnectionEventThread::deliveryLoop;
};

class WebSocket {
  public:
    virtual ~WebSocket() = default;

    // Starts connecting; false (no event, reason in startError()) when it cannot start.
    virtual bool open() = 0;
    virtual std::string startError() const = 0;
    virtual State state() const = 0;
    virtual std::string subprotocol() const = 0;
    virtual SendResult sendText(std::string_view text) = 0;
    virtual SendResult sendBinary(std::span<const std::uint8_t> bytes) = 0;
    virtual void close(int code) = 0;
    virtual void runDeliveryLoop() = 0;
    virtual void dispose() = 0;
    virtual bool isDisposed() const = 0;
};

// Makes an unopened socket for a URL; the layers above take one of these so tests can
// hand in their own.
using WebSocketFactory = std::function<std::unique_ptr<WebSocket>(
    std::string url, WebSocketOptions options, WebSocketEvents events)>;

// The factory of the TLS client.
WebSocketFactory tlsWebSocketFactory();

}  // namespace platform::net::websocket
