/*
 * Runs a WebSocket-over-TLS server on loopback that sends each message back on the connection it
 * came from. The server owns the io_context, its threads and the acceptor. Every accepted socket
 * becomes an EchoSession that goes through the TLS handshake, the upgrade and then a strict read,
 * write, read cycle. Sessions are in no list: the pending handler's shared pointer keeps one
 * alive, and an error ends it by starting nothing further.
 */
#include "bench/backend/hub/echo_server.h"

#include <boost/asio/strand.hpp>
#include <boost/beast/core/bind_handler.hpp>
#include <memory>

#include "platform/net/tls/ssl_context.h"
#include "platform/net/websocket/tls_websocket_stream.h"

namespace cloudd::hub::bench {

namespace beast = boost::beast;
namespace net = boost::asio;
using boost::system::error_code;
using platform::net::websocket::ReceivedMessage;
using platform::net::websocket::TlsWebSocketStream;

namespace {

class EchoSession : public std::enable_shared_from_this<EchoSession> {
  public:
    EchoSession(net::ip::tcp::socket socket, net::ssl::context& tls)
        : ws_(std::move(socket), tls) {}

    void start() {
        ws_.asyncServerHandshake(
            std::chrono::seconds{30},
            beast::bind_front_handler(&EchoSession::onRequest, shared_from_this()));
    }

  private:
    // Returning without starting another operation drops the handler's reference, which is how a
    // failed session ends here and in the handlers below.
    void onRequest(error_code error, platform::net::websocket::UpgradeRequest request) {
        if (error) {
            return;
        }
        ws_.setHandshakeTimeout(std::chrono::seconds{30});
        ws_.asyncAccept(std::move(request), {{"Sec-WebSocket-Protocol", "vant"}},
                        beast::bind_front_handler(&EchoSession::onAccept, shared_from_this()));
    }
    void onAccept(error_code error) {
        if (!error) {
            readNext();
        }
    }
    void readNext() {
        ws_.asyncRead(beast::bind_front_handler(&EchoSession::onRead, shared_from_this()));
    }
    // The message's bytes stay valid until the next read, which starts once they are
    // written back.
    void onRead(error_code error, ReceivedMessage message) {
        if (error) {
            return;
        }
        ws_.asyncWrite(message.bytes, message.text,
                       beast::bind_front_handler(&EchoSession::onWrite, shared_from_this()));
    }
    void onWrite(error_code error) {
        if (error) {
            return;
        }
        // Reading only after the write is done means one message at a time per connection; further
        // messages wait until then.
        readNext();
    }

    TlsWebSocketStream ws_;
};

}  // namespace

EchoServer::EchoServer(int threads)
    : ca_(platform::net::tls::CertificateAuthority::create("echo bench CA")),
      tls_(platform::net::tls::makeServerContext(
          ca_.issueServerCertificate({"localhost", "127.0.0.1"}))),
      acceptor_(net::make_strand(io_)) {
    // Port 0 lets the system pick a free port, so the number is known only after bind and is read
    // back below.
    const net::ip::tcp::endpoint endpoint(net::ip::make_address("127.0.0.1"), 0);
    acceptor_.open(endpoint.protocol());
    acceptor_.set_option(net::socket_base::reuse_address(true));
    acceptor_.bind(endpoint);
    acceptor_.listen(net::socket_base::max_listen_connections);
    port_ = acceptor_.local_endpoint().port();
    // The first accept is queued before the threads start; run() would return at once on an
    // io_context with no work.
    acceptNext();
    for (int i = 0; i < threads; ++i) {
        threads_.emplace_back([this] { io_.run(); });
    }
}

EchoServer::~EchoServer() {
    // stop() makes run() return without waiting for open sessions, so the joins end even while
    // clients are connected.
    io_.stop();
    for (auto& thread : threads_) {
        thread.join();
    }
}

void EchoServer::acceptNext() {
    // Gives each accepted socket its own strand, so sessions run in parallel across the threads
    // while one session's handlers do not overlap.
    acceptor_.async_accept(net::make_strand(io_),
                           [this](error_code error, net::ip::tcp::socket socket) {
                               if (error) {
                                   return;
                               }
                               std::make_shared<EchoSession>(std::move(socket), tls_)->start();
                               acceptNext();
                           });
}

}  // namespace cloudd::hub::bench
