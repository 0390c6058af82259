#include "bench/backend/hub/echo_server.h"

#include <boost/asio/strand.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/ssl.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/beast/websocket/ssl.hpp>
#include <memory>

#include "platform/net/tls/ssl_context.h"

namespace cloudd::hub::bench {

namespace beast = boost::beast;
namespace websocket = beast::websocket;
namespace net = boost::asio;

namespace {

class EchoSession : public std::enable_shared_from_this<EchoSession> {
  public:
    EchoSession(net::ip::tcp::socket socket, net::ssl::context& tls)
        : ws_(std::move(socket), tls) {}

    void start() {
        beast::get_lowest_layer(ws_).expires_after(std::chrono::seconds{30});
        ws_.next_layer().async_handshake(
            net::ssl::stream_base::server,
            beast::bind_front_handler(&EchoSession::onTls, shared_from_this()));
    }

  private:
    void onTls(beast::error_code error) {
        if (error) {
            return;
        }
        beast::get_lowest_layer(ws_).expires_never();
        ws_.set_option(websocket::stream_base::timeout::suggested(beast::role_type::server));
        ws_.set_option(websocket::stream_base::decorator([](websocket::response_type& response) {
            response.set(beast::http::field::sec_websocket_protocol, "vant");
        }));
        ws_.async_accept(beast::bind_front_handler(&EchoSession::onAccept, shared_from_this()));
    }
    void onAccept(beast::error_code error) {
        if (!error) {
            readNext();
        }
    }
    void readNext() {
        ws_.async_read(buffer_,
                       beast::bind_front_handler(&EchoSession::onRead, shared_from_this()));
    }
    void onRead(beast::error_code error, std::size_t) {
        if (error) {
            return;
        }
        ws_.text(ws_.got_text());
        ws_.async_write(buffer_.data(),
                        beast::bind_front_handler(&EchoSession::onWrite, shared_from_this()));
    }
    void onWrite(beast::error_code error, std::size_t) {
        if (error) {
            return;
        }
        buffer_.consume(buffer_.size());
        readNext();
    }

    websocket::stream<beast::ssl_stream<beast::tcp_stream>> ws_;
    beast::flat_buffer buffer_;
};

}  // namespace

EchoServer::EchoServer(int threads)
    : ca_(platform::net::tls::CertificateAuthority::create("echo bench CA")),
      tls_(platform::net::tls::makeServerContext(
          ca_.issueServerCertificate({"localhost", "127.0.0.1"}))),
      acceptor_(net::make_strand(io_)) {
    const net::ip::tcp::endpoint endpoint(net::ip::make_address("127.0.0.1"), 0);
    acceptor_.open(endpoint.protocol());
    acceptor_.set_option(net::socket_base::reuse_address(true));
    acceptor_.bind(endpoint);
    acceptor_.listen(net::socket_base::max_listen_connections);
    port_ = acceptor_.local_endpoint().port();
    acceptNext();
    for (int i = 0; i < threads; ++i) {
        threads_.emplace_back([this] { io_.run(); });
    }
}

EchoServer::~EchoServer() {
    io_.stop();
    for (auto& thread : threads_) {
        thread.join();
    }
}

void EchoServer::acceptNext() {
    acceptor_.async_accept(net::make_strand(io_),
                           [this](beast::error_code error, net::ip::tcp::socket socket) {
                               if (error) {
                                   return;
                               }
                               std::make_shared<EchoSession>(std::move(socket), tls_)->start();
                               acceptNext();
                           });
}

}  // namespace cloudd::hub::bench
