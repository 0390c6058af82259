/*
 * Accepts TCP connections on a loopback port, runs the server side of the TLS and WebSocket
 * handshake on each, and moves the upgraded stream with its request into the hub. The constructor
 * opens the listener and starts the threads, so a test can connect to `port()` at once, trusting
 * the CA from `caPem()`. One pending accept at a time re-arms itself until the acceptor is closed.
 * `shutdown()` may be called early to check that the hub drains; the destructor calls it anyway.
 */
#pragma once
// A throwaway TLS listener on 127.0.0.1 that hands WebSocket upgrades to a Hub, with
// its own local CA and server certificate. For the hub's tests and benchmark.
// Construct and destroy on one thread; the server runs on its own I/O threads.

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/ssl/context.hpp>
#include <boost/asio/strand.hpp>
#include <chrono>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "backend/hub/hub.h"
#include "platform/net/tls/certificate_authority.h"
#include "platform/net/tls/ssl_context.h"

namespace cloudd::hub::testing {

class LoopbackHubServer {
  public:
    LoopbackHubServer(std::shared_ptr<Directory> directory, HubConfig config, int threads = 2)
        : ca_(platform::net::tls::CertificateAuthority::create("hub test CA")),
          tls_(platform::net::tls::makeServerContext(
              ca_.issueServerCertificate({"localhost", "127.0.0.1"}))),
          acceptor_(boost::asio::make_strand(io_)),
          hub_(std::make_unique<Hub>(std::move(directory), std::move(config))) {
        using boost::asio::ip::tcp;
        // Port 0 lets the system pick a free port, which is known only after `bind()` and is read
        // back into `port_` below.
        const tcp::endpoint endpoint(boost::asio::ip::make_address("127.0.0.1"), 0);
        acceptor_.open(endpoint.protocol());
        acceptor_.set_option(tcp::acceptor::reuse_address(true));
        acceptor_.bind(endpoint);
        acceptor_.listen(boost::asio::socket_base::max_listen_connections);
        port_ = acceptor_.local_endpoint().port();
        // The first accept must be pending before the threads start, because `run()` returns as
        // soon as the context has no work.
        acceptNext();
        for (int i = 0; i < threads; ++i) {
            threads_.emplace_back([this] { io_.run(); });
        }
    }

    // Stops the context even if the wait timed out, then joins, so that no handler can still use
    // `this` when the members are destroyed.
    ~LoopbackHubServer() {
        shutdown(std::chrono::seconds{5});
        io_.stop();
        for (auto& thread : threads_) {
            thread.join();
        }
    }

    LoopbackHubServer(const LoopbackHubServer&) = delete;
    LoopbackHubServer& operator=(const LoopbackHubServer&) = delete;

    unsigned short port() const { return port_; }
    std::string caPem() const { return ca_.certificatePem(); }
    Hub& hub() { return *hub_; }

    // Stops accepting, shuts the hub down and waits for every connection to end.
    bool shutdown(std::chrono::milliseconds limit) {
        if (!stopped_) {
            stopped_ = true;
            // Closing goes through the acceptor's strand because its accept handler runs there on
            // another thread, and an acceptor must not be used concurrently.
            boost::asio::post(acceptor_.get_executor(), [this] {
                boost::system::error_code ignored;
                acceptor_.close(ignored);
            });
            // Shared with the callback, so the promise survives a wait that times out before the
            // hub reports completion.
            auto done = std::make_shared<std::promise<void>>();
            closed_ = done->get_future();
            hub_->shutdown([done] { done->set_value(); });
        }
        return closed_.wait_for(limit) == std::future_status::ready;
    }

  private:
    void acceptNext() {
        acceptor_.async_accept(
            boost::asio::make_strand(io_),
            [this](boost::system::error_code error, boost::asio::ip::tcp::socket socket) {
                if (error) {
                    return;  // closed
                }
                startUpgrade(std::move(socket));
                acceptNext();
            });
    }

    void startUpgrade(boost::asio::ip::tcp::socket socket) {
        // The handler's copy of the pointer keeps the stream alive during the handshake; on an
        // early return the last reference goes with the handler.
        auto pending = std::make_shared<TlsWebSocketStream>(std::move(socket), tls_);
        pending->asyncServerHandshake(
            std::chrono::seconds{5},
            [this, pending](boost::system::error_code error, UpgradeRequest request) {
                if (error || !Hub::wantsRequest(request)) {
                    return;
                }
                hub_->accept(std::move(*pending), std::move(request));
            });
    }

    // Declared first, so destroyed last, after the acceptor that refers to it. `ca_` likewise
    // precedes `tls_`, whose certificate it issues.
    boost::asio::io_context io_;
    platform::net::tls::CertificateAuthority ca_;
    boost::asio::ssl::context tls_;
    boost::asio::ip::tcp::acceptor acceptor_;
    std::unique_ptr<Hub> hub_;
    std::vector<std::thread> threads_;
    unsigned short port_ = 0;
    bool stopped_ = false;
    std::future<void> closed_;
};

}  // namespace cloudd::hub::testing
