#pragma once
// One accepted TCP connection: the TLS handshake, then HTTP requests one after the
// other (keep-alive), each answered by the web API, until the peer closes, a step
// times out, or the request is a WebSocket upgrade for the hub, which takes the
// stream over.
//
// Threads: every handler runs on the socket's executor (one io_context, one thread),
// so the session's members need no lock. stop() may be called from any thread.

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl/context.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http.hpp>
#include <chrono>
#include <memory>
#include <optional>
#include <string>

#include "backend/hub/hub.h"
#include "backend/server/session_tracker.h"
#include "backend/webapi/web_api.h"

namespace cloudd::server {

// Bounds on the steps of one connection.
struct HttpTimeouts {
    std::chrono::milliseconds handshake{10000};  // TLS handshake after accepting
    std::chrono::milliseconds idle{60000};       // waiting for (the rest of) a request
    std::chrono::milliseconds write{15000};      // writing one reply
};

// What every session shares; outlives all sessions.
struct HttpShared {
    webapi::WebApi& api;
    hub::Hub& hub;
    SessionTracker& tracker;
    HttpTimeouts timeouts;
};

class HttpSession : public std::enable_shared_from_this<HttpSession> {
  public:
    HttpSession(boost::asio::ip::tcp::socket socket, boost::asio::ssl::context& tls,
                HttpShared& shared);
    ~HttpSession();

    void run();
    // Finishes the request in progress, then closes; closes at once when idle.
    void stop();

    static constexpr std::size_t kMaxBody = 1024 * 1024;

  private:
    void onHandshake(boost::beast::error_code ec);
    void readRequest();
    void onHeader(boost::beast::error_code ec, std::size_t bytes);
    void readBody();
    void onRead(boost::beast::error_code ec, std::size_t bytes);
    void onWrite(bool keepAlive, boost::beast::error_code ec, std::size_t bytes);
    void close();

    hub::TlsStream stream_;
    HttpShared& shared_;
    std::string peer_;
    boost::beast::flat_buffer buffer_;
    std::optional<boost::beast::http::request_parser<boost::beast::http::string_body>> parser_;
    boost::beast::http::response<boost::beast::http::string_body> response_;
    bool writing_ = false;
    bool stopping_ = false;
    bool handedOver_ = false;
};

}  // namespace cloudd::server
