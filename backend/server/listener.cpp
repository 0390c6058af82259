#include "backend/server/listener.h"

#include <boost/asio/post.hpp>

#include "platform/log/log.h"

namespace cloudd::server {

boost::asio::ip::tcp::acceptor Listener::bind(boost::asio::io_context& context,
                                              const boost::asio::ip::tcp::endpoint& endpoint) {
    boost::asio::ip::tcp::acceptor acceptor(context);
    acceptor.open(endpoint.protocol());
    acceptor.set_option(boost::asio::socket_base::reuse_address(true));
    acceptor.bind(endpoint);
    acceptor.listen(boost::asio::socket_base::max_listen_connections);
    return acceptor;
}

Listener::Listener(boost::asio::ip::tcp::acceptor acceptor,
                   std::vector<boost::asio::io_context*> workers, boost::asio::ssl::context& tls,
                   HttpShared& shared)
    : acceptor_(std::move(acceptor)),
      retry_(acceptor_.get_executor()),
      workers_(std::move(workers)),
      tls_(tls),
      shared_(shared) {}

boost::asio::ip::tcp::endpoint Listener::endpoint() const {
    return acceptor_.local_endpoint();
}

void Listener::start() {
    accept();
}

void Listener::stop() {
    boost::asio::post(acceptor_.get_executor(), [self = shared_from_this()] {
        boost::system::error_code ignored;
        self->acceptor_.close(ignored);
        self->retry_.cancel();
    });
}

void Listener::accept() {
    boost::asio::io_context& worker = *workers_[next_];
    next_ = (next_ + 1) % workers_.size();
    acceptor_.async_accept(worker, [self = shared_from_this()](boost::system::error_code ec,
                                                               boost::asio::ip::tcp::socket s) {
        self->onAccept(ec, std::move(s));
    });
}

void Listener::onAccept(boost::system::error_code ec, boost::asio::ip::tcp::socket socket) {
    if (ec == boost::asio::error::operation_aborted || !acceptor_.is_open())
        return;
    if (ec) {
        // Out of descriptors and the like: wait a little instead of spinning.
        platform::log::warning("listener: accept failed: {}", ec.message());
        retry_.expires_after(std::chrono::milliseconds(100));
        retry_.async_wait([self = shared_from_this()](boost::system::error_code e) {
            if (!e)
                self->accept();
        });
        return;
    }
    std::make_shared<HttpSession>(std::move(socket), tls_, shared_)->run();
    accept();
}

}  // namespace cloudd::server
