#pragma once
// A WebSocket server over TLS on a loopback port for tests. It echoes every message
// with its type (text or binary), records what it received, and closes a connection
// with code N when it receives the text "close:N". Threads are named "ws-stub".

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/net/tls/certificate_authority.h"

namespace platform::net::testing {

struct WebSocketStubOptions {
    // The first subprotocol the client offers that is in this list is chosen.
    std::vector<std::string> acceptedSubprotocols{"vant"};
    // When not empty, answered whatever the client offered (to test refusal).
    std::string forcedSubprotocol;
    // Sent to each client right after the upgrade, when not empty.
    std::string greeting;
};

class WebSocketStubServer {
  public:
    struct Received {
        bool isText;
        std::string data;
    };

    explicit WebSocketStubServer(tls::CertificateAndKey identity,
                                 WebSocketStubOptions options = {});
    ~WebSocketStubServer();
    WebSocketStubServer(const WebSocketStubServer&) = delete;
    WebSocketStubServer& operator=(const WebSocketStubServer&) = delete;

    std::uint16_t port() const;
    // "wss://<host>:<port><target>". Throws, saying so, when `host` is a name that does not
    // resolve here (see requireResolvable).
    std::string url(std::string_view target = "/", std::string_view host = "127.0.0.1") const;

    std::vector<Received> received() const;
    // Waits (bounded) until at least `count` messages were received.
    bool waitForReceived(std::size_t count, std::chrono::milliseconds timeout) const;
    // Close codes of the closing handshakes clients started; waits (bounded) for one.
    bool waitForClientClose(std::chrono::milliseconds timeout) const;
    std::vector<int> clientCloseCodes() const;
    // Of the last upgrade request.
    std::string lastOfferedSubprotocols() const;
    std::string lastTarget() const;
    int upgradesAccepted() const;

    // Closes the port and every connection; joins the threads. Idempotent.
    void stop();

  private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace platform::net::testing
