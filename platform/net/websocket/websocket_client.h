#pragma once
// The WebSocket client over TLS (wss:// only). Peer certificate and host name are
// verified against the system trust store plus the extra CA file of tls/trust.h, the
// same trust as the HTTP client.
//
// Threads:
// - The socket's steps run one at a time, serialised by a lock rather than by a thread.
//   Each opened client has an I/O thread, "ws-io", which runs them until a delivery
//   loop starts; the loop then runs them while it waits for messages, so that a
//   message is read on the thread that delivers it, and "ws-io" only raises the
//   connection events (below), keeps the steps going while the loop is held in an
//   event for long (it looks within 20 ms to 1.3 s, more often after it found the loop
//   busy), and runs them again after the loop ended.
// - A send with no write in flight starts its write on the calling thread; one write
//   is in flight, later sends queue behind it.
// - Events are invoked by runDeliveryLoop() on the thread that runs it (one thread
//   at a time, never two events at once), in the order they happened. With
//   ConnectionEventThread::ioThread, open, error and close are instead invoked on the
//   I/O thread (for callers that start their delivery thread from the open event);
//   messages still go through the delivery loop.
// - Every other method may be called from any thread, also from inside an event.
//
// A client opens once. After a failure, a close or dispose(), make a new one.

#include <memory>
#include <string>

#include "platform/net/websocket/websocket.h"

namespace platform::net::websocket {

namespace detail {
class Session;
}

class WebSocketClient final : public WebSocket {
  public:
    // `url` is wss://host[:port][/path][?query]; nothing happens until open().
    WebSocketClient(std::string url, WebSocketOptions options, WebSocketEvents events);
    // dispose().
    ~WebSocketClient() override;
    WebSocketClient(const WebSocketClient&) = delete;
    WebSocketClient& operator=(const WebSocketClient&) = delete;

    // Starts connecting without waiting for the outcome, which arrives as events: open,
    // or error then close. Returns false, with no event and the reason in
    // startError(), when the URL is not a wss:// URL, the trust settings cannot be
    // loaded, or the client was opened or disposed before.
    bool open() override;
    std::string startError() const override;

    State state() const override;
    // The subprotocol the server chose; empty before open or when it chose none.
    std::string subprotocol() const override;

    // Each call sends one whole message; messages leave in the order of the calls that
    // returned queued and never interleave.
    SendResult sendText(std::string_view text) override;
    SendResult sendBinary(std::span<const std::uint8_t> bytes) override;

    // Starts the closing handshake with `code` after the sends already queued. Before
    // the socket opened, abandons the connection (close event with 1006).
    void close(int code = 1000) override;

    // Delivers events on the calling thread until the close event was delivered or the
    // client is disposed; then returns. Blocks while there is nothing to deliver.
    void runDeliveryLoop() override;

    // Stops everything: the delivery loop returns without delivering what is left, the
    // socket is closed without a closing handshake, no further event is raised, and the
    // I/O thread is joined (unless this is called on it; it then ends by itself).
    // Idempotent.
    void dispose() override;
    bool isDisposed() const override;
    // True when called on this client's I/O thread, where dispose() cannot wait for it.
    bool isIoThread() const;

  private:
    std::shared_ptr<detail::Session> session_;
};

// Initialises the TLS library now (idempotent), so that its exit-time clean-up is
// registered with atexit before, and so runs after, any handler registered afterwards.
void initialiseTlsLibrary();

}  // namespace platform::net::websocket
