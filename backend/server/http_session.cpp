#include "backend/server/http_session.h"

#include <boost/asio/post.hpp>
#include <boost/beast/websocket/rfc6455.hpp>
#include <chrono>

#include "platform/log/log.h"

namespace cloudd::server {

namespace beast = boost::beast;
namespace http = beast::http;

namespace {
std::string peerText(const boost::asio::ip::tcp::socket& socket) {
    boost::system::error_code ec;
    auto endpoint = socket.remote_endpoint(ec);
    if (ec)
        return "?";
    return endpoint.address().to_string() + ":" + std::to_string(endpoint.port());
}
}  // namespace

HttpSession::HttpSession(boost::asio::ip::tcp::socket socket, boost::asio::ssl::context& tls,
                         HttpShared& shared)
    : stream_(beast::tcp_stream(std::move(socket)), tls),
      shared_(shared),
      peer_(peerText(beast::get_lowest_layer(stream_).socket())) {}

HttpSession::~HttpSession() {
    shared_.tracker.remove(this);
    if (!handedOver_)
        platform::log::info("connection {} closed", peer_);
}

void HttpSession::run() {
    platform::log::info("connection {} accepted", peer_);
    std::weak_ptr<HttpSession> weak = weak_from_this();
    auto executor = stream_.get_executor();
    shared_.tracker.add(this, [weak, executor] {
        boost::asio::post(executor, [weak] {
            if (auto self = weak.lock())
                self->stop();
        });
    });
    beast::get_lowest_layer(stream_).expires_after(shared_.timeouts.handshake);
    stream_.async_handshake(
        boost::asio::ssl::stream_base::server,
        [self = shared_from_this()](beast::error_code ec) { self->onHandshake(ec); });
}

void HttpSession::stop() {
    stopping_ = true;
    if (!writing_ && !handedOver_)
        close();
}

void HttpSession::onHandshake(beast::error_code ec) {
    if (ec) {
        platform::log::warning("connection {}: TLS handshake failed: {}", peer_, ec.message());
        return close();
    }
    readRequest();
}

void HttpSession::readRequest() {
    if (stopping_)
        return close();
    parser_.emplace();
    parser_->body_limit(kMaxBody);
    beast::get_lowest_layer(stream_).expires_after(shared_.timeouts.idle);
    http::async_read_header(stream_, buffer_, *parser_,
                            [self = shared_from_this()](beast::error_code ec, std::size_t bytes) {
                                self->onHeader(ec, bytes);
                            });
}

void HttpSession::onHeader(beast::error_code ec, std::size_t bytes) {
    if (ec)
        return onRead(ec, bytes);
    // A client that asks first (libcurl does for larger form bodies) would otherwise
    // wait for its own time-out before sending the body.
    if (beast::iequals(parser_->get()[http::field::expect], "100-continue")) {
        auto interim = std::make_shared<http::response<http::empty_body>>(http::status::continue_,
                                                                          parser_->get().version());
        http::async_write(stream_, *interim,
                          [self = shared_from_this(), interim](beast::error_code e, std::size_t) {
                              if (e)
                                  return self->onRead(e, 0);
                              self->readBody();
                          });
        return;
    }
    readBody();
}

void HttpSession::readBody() {
    http::async_read(stream_, buffer_, *parser_,
                     [self = shared_from_this()](beast::error_code ec, std::size_t bytes) {
                         self->onRead(ec, bytes);
                     });
}

void HttpSession::onRead(beast::error_code ec, std::size_t) {
    if (ec == http::error::end_of_stream || ec == boost::asio::error::operation_aborted ||
        ec == beast::error::timeout) {
        return close();
    }
    if (ec) {
        platform::log::warning("connection {}: reading a request failed: {}", peer_, ec.message());
        return close();
    }
    auto request = parser_->release();
    if (beast::websocket::is_upgrade(request)) {
        if (!hub::Hub::wantsRequest(request) || stopping_) {
            platform::log::info("http {} refused an upgrade", peer_);
            return close();
        }
        platform::log::info("connection {} handed to the messaging hub", peer_);
        handedOver_ = true;
        shared_.tracker.remove(this);
        beast::get_lowest_layer(stream_).expires_never();
        shared_.hub.accept(std::move(stream_), std::move(request));
        return;
    }

    auto started = std::chrono::steady_clock::now();
    std::string method(request.method_string());
    webapi::ApiReply reply = shared_.api.handle(method, request.target(), request.body());
    auto elapsed = std::chrono::duration_cast<std::chrono::microseconds>(
        std::chrono::steady_clock::now() - started);
    // The target's query may carry a password or session keys: only the endpoint's
    // name is logged.
    platform::log::info("http {} {} {} -> {} ({:.1f} ms)", peer_, method.substr(0, 8),
                        reply.endpoint,
                        reply.error == 0 ? std::string("ok") : "err " + std::to_string(reply.error),
                        static_cast<double>(elapsed.count()) / 1000.0);

    bool keepAlive = request.keep_alive() && !stopping_;
    response_ = {};
    response_.version(request.version());
    response_.result(http::status::ok);
    response_.set(http::field::content_type, "text/xml; charset=utf-8");
    response_.set(http::field::cache_control, "no-store");
    response_.keep_alive(keepAlive);
    response_.body() = std::move(reply.body);
    response_.prepare_payload();
    writing_ = true;
    beast::get_lowest_layer(stream_).expires_after(shared_.timeouts.write);
    http::async_write(stream_, response_,
                      [self = shared_from_this(), keepAlive](beast::error_code e, std::size_t n) {
                          self->onWrite(keepAlive, e, n);
                      });
}

void HttpSession::onWrite(bool keepAlive, beast::error_code ec, std::size_t) {
    writing_ = false;
    if (ec) {
        platform::log::warning("connection {}: writing a reply failed: {}", peer_, ec.message());
        return close();
    }
    if (!keepAlive || stopping_)
        return close();
    readRequest();
}

void HttpSession::close() {
    if (handedOver_)
        return;
    beast::error_code ignored;
    beast::get_lowest_layer(stream_).socket().shutdown(boost::asio::ip::tcp::socket::shutdown_both,
                                                       ignored);
    beast::get_lowest_layer(stream_).close();
}

}  // namespace cloudd::server
