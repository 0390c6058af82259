/*
 * Binds its port in the constructor, then keeps one accept pending at a time: each accepted socket
 * goes to onAccept_ before the next accept is requested. The threads run the shared io_context
 * until stop(), which the destructor also calls.
 */
#include "platform/net/testing/detail/loopback_listener.h"

#include <algorithm>
#include <boost/asio/strand.hpp>

#include "platform/net/tls/ssl_context.h"

namespace platform::net::testing::detail {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;

LoopbackListener::LoopbackListener(const std::optional<tls::CertificateAndKey>& identity) {
    if (identity) {
        tls_.emplace(tls::makeServerContext(*identity));
    }
    const tcp::endpoint endpoint(asio::ip::make_address("127.0.0.1"), 0);
    acceptor_.open(endpoint.protocol());
    acceptor_.set_option(asio::socket_base::reuse_address(true));
    acceptor_.bind(endpoint);
    acceptor_.listen();
    // Port 0 above lets the system choose, so the real number has to be read back here.
    port_ = acceptor_.local_endpoint().port();
}

LoopbackListener::~LoopbackListener() {
    stop();
}

void LoopbackListener::start(const std::string& threadName, int threads, OnAccept onAccept) {
    onAccept_ = std::move(onAccept);
    // Queued before the threads start, because run() returns at once when the io_context has no
    // work.
    accept();
    for (int i = 0; i < std::max(1, threads); ++i) {
        threads_.emplace_back(threadName, [this](std::stop_token) { io_.run(); });
    }
}

void LoopbackListener::accept() {
    // A new strand for each connection keeps its handlers from overlapping when several threads
    // run io_.
    acceptor_.async_accept(asio::make_strand(io_),
                           [this](boost::system::error_code error, tcp::socket socket) {
                               if (error) {
                                   return;  // the acceptor was closed
                               }
                               onAccept_(std::move(socket));
                               accept();
                           });
}

void LoopbackListener::stop() {
    std::lock_guard lock(stopMutex_);
    if (stopped_) {
        return;
    }
    stopped_ = true;
    io_.stop();
    // Joined before the acceptor is closed, so no handler can be using it meanwhile.
    threads_.clear();
    boost::system::error_code ignored;
    acceptor_.close(ignored);
}

}  // namespace platform::net::testing::detail
