/*
 * Answers HTTP requests on a loopback port by running one session object per connection. A session
 * goes round a loop of asynchronous steps: read a request, call the handler, wait for the reply's
 * delay, write the reply, then read again while keep-alive holds. Each pending step holds a
 * shared_ptr to its session, so a session that starts no further step is destroyed and its
 * connection closes. The sessions share the handler and the counters by reference, and these must
 * therefore outlive the listener that owns the pending steps.
 */
#include "platform/net/testing/http_stub_server.h"

#include <algorithm>
#include <atomic>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/ssl.hpp>

#include "platform/net/testing/detail/loopback_listener.h"
#include "platform/net/testing/loopback_url.h"

namespace platform::net::testing {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace bhttp = boost::beast::http;
using tcp = asio::ip::tcp;

namespace {

// Atomic because sessions on different threads update them while the test thread reads them. The
// active and open counts go up and down; the others only rise.
struct Counters {
    std::atomic<int> served{0};
    std::atomic<int> active{0};
    std::atomic<int> maxActive{0};
    std::atomic<int> open{0};
    std::atomic<int> maxOpen{0};
    std::atomic<int> accepted{0};
    std::atomic<int> failedHandshakes{0};

    // Raises the maximum without losing a higher value from another thread. A failed exchange
    // reloads seen: if one thread brings 4 and another 3 while the maximum is 2, and 4 is stored
    // first, the second exchange fails, seen becomes 4 and the loop ends with 4 kept.
    static void raise(std::atomic<int>& maximum, int value) {
        int seen = maximum.load();
        while (value > seen && !maximum.compare_exchange_weak(seen, value)) {
        }
    }
};

// Stream is either a plain TCP stream or a TLS stream over one. The get_lowest_layer() calls reach
// the TCP stream in both cases, and that is where the deadlines are set.
template <class Stream>
class Session : public std::enable_shared_from_this<Session<Stream>> {
  public:
    Session(Stream stream, const HttpStubServer::Handler& handler, Counters& counters)
        : stream_(std::move(stream)),
          timer_(stream_.get_executor()),
          handler_(handler),
          counters_(counters) {
        // The increment returns this session's own new count, so a peak is not missed when others
        // change the counter straight afterwards.
        Counters::raise(counters_.maxOpen, ++counters_.open);
    }
    ~Session() { --counters_.open; }

    void start() {
        if constexpr (std::is_same_v<Stream, beast::tcp_stream>) {
            readRequest();
        } else {
            // Bounds a client that connects but never completes the handshake. Running out of time
            // arrives as an error and counts as a failed handshake.
            beast::get_lowest_layer(stream_).expires_after(std::chrono::seconds(10));
            stream_.async_handshake(asio::ssl::stream_base::server,
                                    [self = this->shared_from_this()](beast::error_code error) {
                                        self->onHandshake(error);
                                    });
        }
    }

  private:
    void onHandshake(beast::error_code error) {
        if (error) {
            ++counters_.failedHandshakes;
            return;
        }
        readRequest();
    }

    void readRequest() {
        // Starts from an empty message so that fields of the previous request do not carry over.
        // The buffer is kept, since it may already hold the first bytes of the next request.
        request_ = {};
        // Set anew for each request, so it also limits how long an idle keep-alive connection may
        // wait for its next one.
        beast::get_lowest_layer(stream_).expires_after(std::chrono::seconds(30));
        bhttp::async_read(stream_, buffer_, request_,
                          [self = this->shared_from_this()](beast::error_code error, std::size_t) {
                              self->onRead(error);
                          });
    }

    void onRead(beast::error_code error) {
        if (error) {
            return;  // closed by the client, timed out or malformed: drop the connection
        }
        // From here until write() the request counts as in progress, which covers both the handler
        // and the delay.
        Counters::raise(counters_.maxActive, ++counters_.active);
        StubRequest request;
        request.method = std::string(request_.method_string());
        request.target = std::string(request_.target());
        request.body = request_.body();
        for (const auto& field : request_) {
            // Names are lowered so that handlers can look them up in one spelling. A repeated
            // header overwrites the earlier one: "X-A: 1" followed by "x-a: 2" leaves "2" under
            // "x-a".
            std::string name(field.name_string());
            std::transform(name.begin(), name.end(), name.begin(),
                           [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
            request.headers[name] = std::string(field.value());
        }
        StubReply reply;
        try {
            reply = handler_(request);
        } catch (const std::exception& e) {
            // An exception from the handler becomes a 500 reply carrying its message, so the
            // client sees the cause and the server thread goes on running.
            reply.status = 500;
            reply.body = e.what();
        }
        response_ = {};
        response_.version(request_.version());
        response_.result(reply.status);
        response_.keep_alive(request_.keep_alive());
        // These two statuses carry no body, and prepare_payload() throws if they have one.
        // Whatever body and content type the handler gave are dropped.
        if (reply.status != 204 && reply.status != 304) {
            response_.set(bhttp::field::content_type, reply.contentType);
            response_.body() = std::move(reply.body);
        }
        // Sets Content-Length from the body, so it must follow the body assignment. A keep-alive
        // client needs it to know where the reply ends.
        response_.prepare_payload();
        // Waiting on a timer leaves the thread free for other connections during the delay. A zero
        // delay takes the same path.
        timer_.expires_after(reply.delay);
        timer_.async_wait([self = this->shared_from_this()](beast::error_code) { self->write(); });
    }

    void write() {
        // Counted out before the first byte leaves: once the client has the reply it may
        // send its next request, which must not overlap this one in the count.
        --counters_.active;
        bhttp::async_write(stream_, response_,
                           [self = this->shared_from_this()](beast::error_code error, std::size_t) {
                               self->onWrite(error);
                           });
    }

    void onWrite(beast::error_code error) {
        if (error) {
            return;
        }
        // Counted after the write has completed, so a client may have the reply a moment before
        // requestsServed() includes it.
        ++counters_.served;
        if (!response_.keep_alive()) {
            beast::error_code ignored;
            // Ends the sending side once the reply is out. No new read is started, so the session
            // goes away after this handler.
            beast::get_lowest_layer(stream_).socket().shutdown(tcp::socket::shutdown_send, ignored);
            return;
        }
        readRequest();
    }

    Stream stream_;
    // Built on the stream's executor, so its handler runs on the same strand as the reads and
    // writes.
    asio::steady_timer timer_;
    const HttpStubServer::Handler& handler_;
    Counters& counters_;
    // Members rather than locals, because the asynchronous reads and writes refer to them until
    // their handlers run.
    beast::flat_buffer buffer_;
    bhttp::request<bhttp::string_body> request_;
    bhttp::response<bhttp::string_body> response_;
};

}  // namespace

struct HttpStubServer::Impl {
    Impl(const std::optional<tls::CertificateAndKey>& identity, Handler h)
        : handler(std::move(h)), listener(identity) {}

    // Counts the connection before any TLS handshake, so connections whose handshake later fails
    // are included.
    void onAccept(tcp::socket socket) {
        ++counters.accepted;
        if (auto* tlsContext = listener.tlsContext()) {
            using TlsStream = beast::ssl_stream<beast::tcp_stream>;
            // The session must be owned by a shared_ptr before start(), which calls
            // shared_from_this(). After this statement the pending operation alone keeps it alive.
            std::make_shared<Session<TlsStream>>(
                TlsStream(beast::tcp_stream(std::move(socket)), *tlsContext), handler, counters)
                ->start();
        } else {
            std::make_shared<Session<beast::tcp_stream>>(beast::tcp_stream(std::move(socket)),
                                                         handler, counters)
                ->start();
        }
    }

    // Declared before the listener: abandoned sessions, freed with it, still use them.
    Handler handler;
    Counters counters;
    detail::LoopbackListener listener;
};

HttpStubServer::HttpStubServer(std::optional<tls::CertificateAndKey> identity, Handler handler,
                               int threads)
    : impl_(std::make_unique<Impl>(identity, std::move(handler))) {
    // Started only once Impl is complete, since a connection may arrive at once. The raw pointer
    // stays valid because the destructor stops the listener before impl_ is released.
    impl_->listener.start("http-stub", threads, [impl = impl_.get()](tcp::socket socket) {
        impl->onAccept(std::move(socket));
    });
}

HttpStubServer::~HttpStubServer() {
    stop();
}

void HttpStubServer::stop() {
    impl_->listener.stop();
}

std::uint16_t HttpStubServer::port() const {
    return impl_->listener.port();
}

std::string HttpStubServer::url(std::string_view target, std::string_view host) const {
    // The scheme follows from whether an identity was given, so the URL fits what the port speaks.
    return loopbackUrl(impl_->listener.usesTls() ? "https" : "http", host, impl_->listener.port(),
                       target);
}

int HttpStubServer::requestsServed() const {
    return impl_->counters.served.load();
}
int HttpStubServer::maxConcurrentRequests() const {
    return impl_->counters.maxActive.load();
}
int HttpStubServer::maxOpenConnections() const {
    return impl_->counters.maxOpen.load();
}
int HttpStubServer::connectionsAccepted() const {
    return impl_->counters.accepted.load();
}
int HttpStubServer::failedHandshakes() const {
    return impl_->counters.failedHandshakes.load();
}

}  // namespace platform::net::testing
