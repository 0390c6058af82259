#include "backend/tests/raw_tls_client.h"

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/asio/write.hpp>

#include "platform/net/tls/ssl_context.h"

namespace cloudd::testing {

namespace asio = boost::asio;
using Stream = asio::ssl::stream<asio::ip::tcp::socket>;

struct RawTlsClient::Impl {
    asio::io_context ioc;
    asio::ssl::context tls{asio::ssl::context::tls_client};
    std::unique_ptr<Stream> stream;
    bool secured = false;
    bool ended = false;  // the server ended the connection
    std::chrono::milliseconds stepTimeout{};

    asio::ip::tcp::socket& socket() { return stream->next_layer(); }

    // Runs one asynchronous step, started by `start` with a completion handler, for at
    // most the step time-out; a step still open then is cancelled and reads as
    // timed_out.
    template <class Start>
    boost::system::error_code step(Start start, std::size_t* bytes = nullptr) {
        bool done = false;
        boost::system::error_code result;
        ioc.restart();
        start([&](boost::system::error_code ec, std::size_t n = 0) {
            done = true;
            result = ec;
            if (bytes)
                *bytes = n;
        });
        ioc.run_for(stepTimeout);
        if (!done) {
            boost::system::error_code ignored;
            socket().cancel(ignored);
            ioc.restart();
            ioc.run();
            return asio::error::timed_out;
        }
        return result;
    }
};

RawTlsClient::RawTlsClient(std::uint16_t port, const std::string& sourceAddress,
                           std::chrono::milliseconds stepTimeout)
    : impl_(std::make_unique<Impl>()) {
    impl_->stepTimeout = stepTimeout;
    impl_->stream = std::make_unique<Stream>(impl_->ioc, impl_->tls);
    auto& socket = impl_->socket();
    socket.open(asio::ip::tcp::v4());
    socket.bind({asio::ip::make_address(sourceAddress), 0});
    const asio::ip::tcp::endpoint server(asio::ip::make_address("127.0.0.1"), port);
    const auto ec = impl_->step([&](auto done) { socket.async_connect(server, done); });
    // A server that accepts and resets at once may do so before the connect completes.
    if (ec == asio::error::connection_reset) {
        impl_->ended = true;
    } else if (ec) {
        throw std::runtime_error("cannot connect to the server: " + ec.message());
    }
}

RawTlsClient::~RawTlsClient() = default;

bool RawTlsClient::handshake(const std::filesystem::path& caFile) {
    // A fresh stream over the same socket, with the server's CA.
    impl_->tls = platform::net::tls::makeClientContext(caFile);
    asio::ip::tcp::socket socket = std::move(impl_->socket());
    impl_->stream = std::make_unique<Stream>(std::move(socket), impl_->tls);
    if (!platform::net::tls::expectPeerName(impl_->stream->native_handle(), "127.0.0.1", error_))
        return false;
    auto ec = impl_->step([&](auto done) {
        impl_->stream->async_handshake(asio::ssl::stream_base::client,
                                       [done](boost::system::error_code e) { done(e); });
    });
    if (ec) {
        error_ = ec.message();
        return false;
    }
    impl_->secured = true;
    return true;
}

bool RawTlsClient::send(const std::string& bytes) {
    auto ec = impl_->step([&](auto done) {
        if (impl_->secured) {
            asio::async_write(*impl_->stream, asio::buffer(bytes), done);
        } else {
            asio::async_write(impl_->socket(), asio::buffer(bytes), done);
        }
    });
    if (ec)
        error_ = ec.message();
    return !ec;
}

std::string RawTlsClient::readAll(std::size_t limit) {
    std::string out;
    char chunk[4096];
    while (out.size() < limit) {
        std::size_t n = 0;
        auto ec = impl_->step(
            [&](auto done) {
                if (impl_->secured) {
                    impl_->stream->async_read_some(asio::buffer(chunk), done);
                } else {
                    impl_->socket().async_read_some(asio::buffer(chunk), done);
                }
            },
            &n);
        out.append(chunk, n);
        if (ec) {
            // Asio waits for a fresh readiness event after an end of stream, which never
            // comes: remember it instead of reading again.
            impl_->ended = ec != asio::error::timed_out;
            break;
        }
    }
    return out;
}

std::optional<std::chrono::milliseconds> RawTlsClient::waitForClose() {
    const auto started = std::chrono::steady_clock::now();
    if (impl_->ended)
        return std::chrono::milliseconds{0};
    char chunk[4096];
    for (;;) {
        // Raw bytes: whatever the server still sends, TLS records included, until it closes.
        auto ec = impl_->step(
            [&](auto done) { impl_->socket().async_read_some(asio::buffer(chunk), done); });
        if (ec == asio::error::timed_out)
            return std::nullopt;
        if (ec) {
            impl_->ended = true;
            return std::chrono::duration_cast<std::chrono::milliseconds>(
                std::chrono::steady_clock::now() - started);
        }
    }
}

int statusOf(const std::string& response) {
    if (response.rfind("HTTP/1.", 0) != 0 || response.size() < 12)
        return 0;
    return std::atoi(response.substr(9, 3).c_str());
}

}  // namespace cloudd::testing
