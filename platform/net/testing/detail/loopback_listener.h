#pragma once
// What every loopback test server shares: an acceptor on 127.0.0.1 at a free port,
// an optional TLS context for the server side, the io_context and the named
// threads that run it, and an idempotent stop. The server hands each accepted
// socket (already on a strand of its own) to its own session type.

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl/context.hpp>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/net/tls/certificate_authority.h"
#include "platform/thread/background_thread.h"

namespace platform::net::testing::detail {

class LoopbackListener {
  public:
    // Called on one of the listener's threads for each accepted connection.
    using OnAccept = std::function<void(boost::asio::ip::tcp::socket)>;

    // Binds and listens at once (so port() is known); accepts nothing before start().
    // A TLS server context is made when `identity` is given.
    explicit LoopbackListener(const std::optional<tls::CertificateAndKey>& identity);
    // stop().
    ~LoopbackListener();
    LoopbackListener(const LoopbackListener&) = delete;
    LoopbackListener& operator=(const LoopbackListener&) = delete;

    // Starts accepting on `threads` (at least one) threads named `threadName`.
    // Call once, from the thread that made the listener.
    void start(const std::string& threadName, int threads, OnAccept onAccept);

    // Closes the port and abandons every connection; joins the threads. Sessions
    // still pending are freed with the io_context, that is when the listener is
    // destroyed: whatever they refer to must outlive it. Idempotent, any thread
    // but the listener's own.
    void stop();

    std::uint16_t port() const { return port_; }
    // The server context, or null for plain TCP.
    boost::asio::ssl::context* tlsContext() { return tls_ ? &*tls_ : nullptr; }
    bool usesTls() const { return tls_.has_value(); }

  private:
    void accept();

    // Declared before the io_context: abandoned TLS sessions, freed with it, still use it.
    std::optional<boost::asio::ssl::context> tls_;
    boost::asio::io_context io_;
    boost::asio::ip::tcp::acceptor acceptor_{io_};
    std::uint16_t port_ = 0;
    OnAccept onAccept_;
    std::vector<BackgroundThread> threads_;
    std::mutex stopMutex_;  // serialises stop(); a leaf lock
    bool stopped_ = false;
};

}  // namespace platform::net::testing::detail
