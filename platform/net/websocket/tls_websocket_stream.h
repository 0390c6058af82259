#pragma once
// A WebSocket over TLS over TCP for both ends, compiled once in tls_websocket_stream.cpp:
// the client, the hub, the test servers and the benchmarks use this type instead of
// instantiating Beast's stream templates each. Its steps take type-erased handlers.
//
// Threads: call every method on the stream's executor (a strand when its io_context runs
// on several threads); handlers run there too. At most one read and one write or close in
// flight, as with any WebSocket.
// Lifetime: the stream must outlive its pending steps; owners keep themselves alive in
// each handler (shared_from_this), and destroying the stream abandons nothing safely.
//
// Layers, bottom up: the TCP socket (time limit, no-delay, close), TLS (handshake, the
// OpenSSL handle; tls/tls_socket.h, whose buffers exist only while in use), then the
// WebSocket (upgrade, messages, closing handshake).

#include <boost/asio/any_completion_handler.hpp>
#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl/context.hpp>
#include <boost/beast/http/message.hpp>
#include <boost/beast/http/string_body.hpp>
#include <boost/system/error_code.hpp>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/net/tls/tls_socket.h"

namespace platform::net::websocket {

// A TLS stream whose handshake is done, as an HTTP server hands it over for an upgrade.
using TlsStream = tls::TlsSocket;
// An HTTP request that asks for the upgrade.
using UpgradeRequest = boost::beast::http::request<boost::beast::http::string_body>;
using HeaderList = std::vector<std::pair<std::string, std::string>>;

// A message as it was read: `bytes` stay valid until the next read starts.
struct ReceivedMessage {
    std::span<const std::uint8_t> bytes;
    bool text = false;
    // The next message has come whole already: the next read gives it without waiting
    // for the network. A caller may hold back work that a burst of messages shares.
    bool nextReady = false;
};

// One message of asyncWriteBatch.
struct OutgoingMessage {
    std::span<const std::uint8_t> bytes;
    bool text = false;
};

// The bytes of a text, for asyncWrite.
inline std::span<const std::uint8_t> bytesOf(std::string_view text) {
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

// Errors of this stream's own checks (beside the system's, TLS's and Beast's).
enum class StreamError {
    tooManyFragments = 1,  // a message of more frames than limitFragmentsPerMessage allows
};
const boost::system::error_category& streamErrorCategory();
boost::system::error_code make_error_code(StreamError error);

class TlsWebSocketStream {
  public:
    using Executor = boost::asio::any_io_executor;
    using Handler = boost::asio::any_completion_handler<void(boost::system::error_code)>;
    using RequestHandler =
        boost::asio::any_completion_handler<void(boost::system::error_code, UpgradeRequest)>;
    using ReadHandler =
        boost::asio::any_completion_handler<void(boost::system::error_code, ReceivedMessage)>;

    // A client's stream, not connected yet, whose steps run on `executor`. `context`
    // must outlive the stream.
    TlsWebSocketStream(const Executor& executor, boost::asio::ssl::context& context);
    // A server's stream over an accepted socket (before the TLS handshake); it runs on
    // the socket's executor. `context` must outlive the stream.
    TlsWebSocketStream(boost::asio::ip::tcp::socket socket, boost::asio::ssl::context& context);
    // Takes over a TLS stream whose handshake is done (the HTTP server's, before an upgrade).
    explicit TlsWebSocketStream(TlsStream&& established);
    ~TlsWebSocketStream();
    TlsWebSocketStream(TlsWebSocketStream&&) noexcept;
    TlsWebSocketStream& operator=(TlsWebSocketStream&&) noexcept;

    const Executor& get_executor() const { return executor_; }

    // --- TCP ---------------------------------------------------------------------------
    // Connects to the first of `endpoints` that answers.
    void asyncConnect(std::vector<boost::asio::ip::tcp::endpoint> endpoints, Handler handler);
    // Time limit of the socket's pending and next steps: when it passes they fail with
    // beast::error::timeout. Covers TCP and TLS steps and any step below the WebSocket.
    void expiresAfter(std::chrono::steady_clock::duration limit);
    void expiresNever();
    // Sends small writes at once instead of waiting for the peer's acknowledgement.
    boost::system::error_code setNoDelay();
    // Closes the socket at once: every pending step completes with an error.
    void closeSocket();

    // --- TLS ---------------------------------------------------------------------------
    // Client: the TLS handshake (check the peer's name through tlsHandle() first).
    void asyncTlsHandshake(Handler handler);
    // The connection's OpenSSL handle (peer name checks, modes). Owned by the stream.
    SSL* tlsHandle();

    // --- upgrade -----------------------------------------------------------------------
    // Server, over an accepted socket: the TLS handshake, then the HTTP request that
    // should ask for the upgrade, both within `limit`; the socket's time limit is off
    // once the request is read.
    void asyncServerHandshake(std::chrono::steady_clock::duration limit, RequestHandler handler);
    // Server: completes the upgrade `request` asked for, with `responseHeaders` (for
    // instance the chosen subprotocol) in the answer. The request is kept until then.
    void asyncAccept(UpgradeRequest request, HeaderList responseHeaders, Handler handler);
    // Server: answers `request` with `status` and a text body instead of upgrading. The
    // connection is over afterwards; close the socket.
    void asyncDecline(const UpgradeRequest& request, unsigned status, std::string body,
                      HeaderList headers, Handler handler);
    // Client: asks for the upgrade at `target` of `host` (the Host header) with
    // `requestHeaders` (for instance the offered subprotocols).
    void asyncHandshake(std::string host, std::string target, HeaderList requestHeaders,
                        Handler handler);
    // Client: the subprotocol the server chose in its answer; empty when none.
    const std::string& chosenSubprotocol() const;

    // Bound on the WebSocket's own handshakes (upgrade and closing) on top of the
    // socket's time limit; none by default.
    void setHandshakeTimeout(std::optional<std::chrono::steady_clock::duration> limit);
    // A longer incoming message fails the read with websocket::error::message_too_big.
    void setMaxMessageBytes(std::size_t limit);
    // Server, before asyncAccept: an incoming message of more than `frames` frames (a
    // message of endless empty fragments, which no size limit sees) fails the read with
    // StreamError::tooManyFragments. 0: no limit.
    void limitFragmentsPerMessage(std::size_t frames);

    // --- messages ----------------------------------------------------------------------
    // Reads the next whole message; control frames are answered on the way.
    void asyncRead(ReadHandler handler);
    // Writes one whole message; `bytes` must stay valid until the handler runs.
    void asyncWrite(std::span<const std::uint8_t> bytes, bool text, Handler handler);
    // Writes `messages` in order, as whole messages that leave in one socket write. The
    // span and the bytes must stay valid until the handler runs.
    void asyncWriteBatch(std::span<const OutgoingMessage> messages, Handler handler);
    // Writes one frame of a message (`last` ends it): for peers that test fragmentation.
    void asyncWriteFrame(std::span<const std::uint8_t> bytes, bool text, bool last,
                         Handler handler);
    // Starts or answers the closing handshake with `code`; completes when it is over.
    void asyncClose(std::uint16_t code, Handler handler);
    // The code of the peer's close frame; none before one came or when it carried none.
    std::optional<std::uint16_t> peerCloseCode() const;
    // True from the upgrade until the closing handshake or a failure.
    bool isOpen() const;

  private:
    struct Impl;
    std::shared_ptr<Impl> impl_;  // shared with its own steps, which outlive no socket
    Executor executor_;
};

}  // namespace platform::net::websocket

namespace boost::system {
template <>
struct is_error_code_enum<platform::net::websocket::StreamError> : std::true_type {};
}  // namespace boost::system
