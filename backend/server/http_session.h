#pragma once
// One accepted TCP connection: the TLS handshake, then HTTP requests one after the
// other (keep-alive), each answered by the web API, until the peer closes, a step
// times out, or the request is a WebSocket upgrade for the hub, which takes the
// stream over. A request that cannot be served as sent (malformed, too large, a
// transfer coding other than chunked, obsolete line folding, a peer backing off) is
// answered with its status and the connection closed.
//
// Threads: every handler runs on the socket's executor (one io_context, one thread),
// so the session's members need no lock. stop() may be called from any thread.

#include <array>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl/context.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http.hpp>
#include <chrono>
#include <memory>
#include <optional>
#include <string>

#include "backend/hub/hub.h"
#include "backend/server/backoff_table.h"
#include "backend/server/connection_context.h"
#include "backend/server/login_throttle.h"
#include "backend/server/session_tracker.h"
#include "backend/webapi/web_api.h"

namespace cloudd::server {

// Bounds on the steps of one connection.
struct HttpTimeouts {
    std::chrono::milliseconds handshake{5000};  // TLS handshake after accepting
    // The head of the first request after the handshake, and the rest of any head once
    // its first bytes came.
    std::chrono::milliseconds request{5000};
    std::chrono::milliseconds idle{60000};   // the next request of a kept-alive connection; a body
    std::chrono::milliseconds write{15000};  // writing one reply
};

// What every session shares; outlives all sessions.
struct HttpShared {
    webapi::WebApi& api;
    hub::Hub& hub;
    SessionTracker& tracker;
    HttpTimeouts timeouts;
    LoginThrottle& logins;           // a peer backing off gets no messaging upgrade
    BackoffTable& accountCreations;  // per peer: registrations and quick accounts
};

class HttpSession : public std::enable_shared_from_this<HttpSession> {
  public:
    // `socket` runs on the connection's ContextExecutor.
    HttpSession(boost::asio::ip::tcp::socket socket,
                std::shared_ptr<const ConnectionContext> connection, boost::asio::ssl::context& tls,
                HttpShared& shared);
    ~HttpSession();

    void run();
    // Finishes the request in progress, then closes; closes at once when idle.
    void stop();

    // Largest request head (request line and header fields) and body, in bytes.
    static constexpr std::size_t kMaxHead = 8 * 1024;
    static constexpr std::size_t kMaxBody = webapi::WebApi::kMaxBody;

  private:
    void onHandshake(boost::beast::error_code ec);
    void readRequest();
    void readHead();
    void readHeadBytes();
    void onHeadBytes(boost::beast::error_code ec, std::size_t bytes);
    void onHead(std::size_t headSize);
    void readBody();
    void onRead(boost::beast::error_code ec, std::size_t bytes);
    void serve(boost::beast::http::request<boost::beast::http::string_body> request);
    void onWrite(bool keepAlive, boost::beast::error_code ec, std::size_t bytes);
    // Answers `status` with `reason` as its text and closes; `retryAfter` (whole
    // seconds, rounded up) when not zero.
    void refuse(boost::beast::http::status status, const std::string& reason,
                std::chrono::milliseconds retryAfter = {});
    // Stops sending, reads and drops what the client still sends (for a little while),
    // so that closing does not reset the connection before the refusal has arrived.
    void drainThenClose();
    void drainSome(std::shared_ptr<std::array<char, 4096>> scratch, std::size_t drained);
    void closeAfterFailure(const char* step, boost::beast::error_code ec);
    void close();

    hub::TlsStream stream_;
    std::shared_ptr<const ConnectionContext> connection_;
    HttpShared& shared_;
    const std::string& peer_;
    boost::beast::flat_buffer buffer_;
    std::optional<boost::beast::http::request_parser<boost::beast::http::string_body>> parser_;
    boost::beast::http::response<boost::beast::http::string_body> response_;
    std::size_t scanned_ = 0;  // bytes of the buffer already searched for the head's end
    bool firstRequest_ = true;
    bool headStarted_ = false;
    bool writing_ = false;
    bool stopping_ = false;
    bool handedOver_ = false;
};

}  // namespace cloudd::server
