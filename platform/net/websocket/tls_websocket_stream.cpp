#include "platform/net/websocket/tls_websocket_stream.h"

// The one translation unit that instantiates Beast's WebSocket stream over TLS. Handlers
// are erased at both ends: at the stream's interface, and again in the layer between
// the WebSocket and TLS, so that TLS's operations are compiled once rather than once per
// WebSocket operation. Organised as: the error category, that layer (which also watches
// incoming frames), then the stream's steps in the order a connection takes them.

#include <boost/asio/bind_allocator.hpp>
#include <boost/asio/recycling_allocator.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http/read.hpp>
#include <boost/beast/http/write.hpp>
#include <boost/beast/websocket/stream.hpp>

#include "platform/net/websocket/detail/fragment_counter.h"

namespace platform::net::websocket {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace ws = beast::websocket;
using boost::system::error_code;

namespace {

// Boost's category base has a public non-virtual destructor by design (categories are
// never deleted through it).
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wnon-virtual-dtor"
class StreamErrorCategory final : public boost::system::error_category {
  public:
    const char* name() const noexcept override { return "platform.websocket"; }
    std::string message(int value) const override {
        switch (static_cast<StreamError>(value)) {
            case StreamError::tooManyFragments:
                return "a message of too many fragments";
        }
        return "unknown WebSocket stream error";
    }
};
#pragma GCC diagnostic pop

// A message at most this large leaves its read buffer in place for the next one; a
// larger one's buffer is given back once it was handled.
constexpr std::size_t kKeptReadCapacity = 4096;
using SizeHandler = asio::any_completion_handler<void(error_code, std::size_t)>;
using Handler = TlsWebSocketStream::Handler;

// Hands a result to a type-erased handler. Asio's and Beast's steps never get the erased
// handler itself: its associated executor (any_completion_executor) cannot be posted to
// in this Asio, and the stream's own executor, where every step runs, is the right one.
struct Forward {
    Handler handler;
    void operator()(error_code error) { std::move(handler)(error); }
};
struct ForwardSize {
    SizeHandler handler;
    void operator()(error_code error, std::size_t bytes) { std::move(handler)(error, bytes); }
};

// Erases a step's handler, keeping its memory with Asio's per-thread recycling allocator.
template <class Erased, class Step>
Erased erase(Step step) {
    return Erased(asio::bind_allocator(asio::recycling_allocator<void>(), std::move(step)));
}

// The TLS stream as the WebSocket and HTTP layers see it: every byte read passes the
// fragment counter.
class WatchedTls {
  public:
    using next_layer_type = TlsStream;
    using executor_type = TlsStream::executor_type;

    template <class... Args>
    explicit WatchedTls(Args&&... args) : next_(std::forward<Args>(args)...) {}

    executor_type get_executor() noexcept { return next_.get_executor(); }
    next_layer_type& next_layer() noexcept { return next_; }
    const next_layer_type& next_layer() const noexcept { return next_; }
    detail::FragmentCounter& fragments() { return fragments_; }

    // Reads into the first non-empty buffer, as a TLS stream does.
    template <class Buffers, class Token>
    auto async_read_some(const Buffers& buffers, Token&& token) {
        return asio::async_initiate<Token, void(error_code, std::size_t)>(
            [this](auto handler, const Buffers& target) {
                asio::mutable_buffer first;
                for (auto it = asio::buffer_sequence_begin(target);
                     it != asio::buffer_sequence_end(target); ++it) {
                    first = *it;
                    if (first.size() > 0) {
                        break;
                    }
                }
                readSome(first, erase<SizeHandler>(std::move(handler)));
            },
            token, buffers);
    }

    // Pieces of one message go out as one record (the TLS layer gathers them).
    template <class Buffers, class Token>
    auto async_write_some(const Buffers& buffers, Token&& token) {
        return next_.async_write_some(buffers, std::forward<Token>(token));
    }

    void teardown(Handler handler) { next_.asyncShutdown(Forward{std::move(handler)}); }

  private:
    void readSome(asio::mutable_buffer target, SizeHandler handler) {
        next_.async_read_some(
            target, ForwardSize{[this, target, handler = std::move(handler)](
                                    error_code error, std::size_t bytes) mutable {
                if (!error &&
                    !fragments_.feed({static_cast<const std::uint8_t*>(target.data()), bytes})) {
                    error = StreamError::tooManyFragments;
                }
                std::move(handler)(error, bytes);
            }});
    }

    TlsStream next_;
    detail::FragmentCounter fragments_;
};

// The closing handshake ends TLS with the peer (close_notify both ways).
template <class Step>
void async_teardown(beast::role_type, WatchedTls& stream, Step&& step) {
    stream.teardown(erase<Handler>(std::forward<Step>(step)));
}

template <class Message>
void setHeaders(Message& message, const HeaderList& headers) {
    for (const auto& [name, value] : headers) {
        message.set(name, value);
    }
}

}  // namespace

const boost::system::error_category& streamErrorCategory() {
    static const StreamErrorCategory category;
    return category;
}

error_code make_error_code(StreamError error) {
    return {static_cast<int>(error), streamErrorCategory()};
}

struct TlsWebSocketStream::Impl {
    template <class... Args>
    explicit Impl(Args&&... args) : ws(std::forward<Args>(args)...) {}

    WatchedTls& watched() { return ws.next_layer(); }
    TlsStream& tls() { return watched().next_layer(); }

    // Writes messages[index...] with the TLS layer holding them, then sends them at once.
    void writeBatch(std::span<const OutgoingMessage> messages, std::size_t index, Handler handler) {
        if (index == messages.size()) {
            tls().asyncFlush(Forward{std::move(handler)});
            return;
        }
        ws.text(messages[index].text);
        ws.async_write(
            asio::buffer(messages[index].bytes.data(), messages[index].bytes.size()),
            [this, messages, index, handler = std::move(handler)](error_code error,
                                                                  std::size_t) mutable {
                if (error) {
                    // The hold ends with what was written so far.
                    tls().asyncFlush([handler = std::move(handler), error](error_code) mutable {
                        std::move(handler)(error);
                    });
                    return;
                }
                writeBatch(messages, index + 1, std::move(handler));
            });
    }

    // True when every byte read was handed out, and neither TLS nor the socket holds
    // more. A busy connection, whose next bytes are there, reads them at once.
    bool nothingToRead() {
        const detail::FragmentCounter& frames = watched().fragments();
        if (readBuffer.size() != 0 || !frames.endsWithMessage() ||
            frames.messagesEnded() != messagesRead || SSL_has_pending(tls().native_handle()) != 0) {
            return false;
        }
        error_code error;
        return tls().socket().available(error) == 0 && !error;
    }

    void readMessage(ReadHandler handler) {
        ws.async_read(readBuffer, [this, handler = std::move(handler)](error_code error,
                                                                       std::size_t bytes) mutable {
            ReceivedMessage message;
            if (!error) {
                ++messagesRead;
                handedOut = bytes;
                message.bytes = {static_cast<const std::uint8_t*>(readBuffer.cdata().data()),
                                 bytes};
                message.text = ws.got_text();
            }
            std::move(handler)(error, message);
        });
    }

    ws::stream<WatchedTls> ws;
    beast::flat_buffer readBuffer;
    std::size_t handedOut = 0;  // bytes of the last message read, consumed by the next read
    std::uint64_t messagesRead = 0;
    std::optional<UpgradeRequest> request;  // kept while the upgrade is accepted
    std::size_t fragmentLimit = 0;
    std::string subprotocol;
};

TlsWebSocketStream::TlsWebSocketStream(const Executor& executor, asio::ssl::context& context)
    : impl_(std::make_unique<Impl>(executor, context)), executor_(impl_->ws.get_executor()) {}

TlsWebSocketStream::TlsWebSocketStream(asio::ip::tcp::socket socket, asio::ssl::context& context)
    : impl_(std::make_unique<Impl>(std::move(socket), context)),
      executor_(impl_->ws.get_executor()) {}

TlsWebSocketStream::TlsWebSocketStream(TlsStream&& established)
    : impl_(std::make_unique<Impl>(std::move(established))), executor_(impl_->ws.get_executor()) {}

TlsWebSocketStream::~TlsWebSocketStream() = default;
TlsWebSocketStream::TlsWebSocketStream(TlsWebSocketStream&&) noexcept = default;
TlsWebSocketStream& TlsWebSocketStream::operator=(TlsWebSocketStream&&) noexcept = default;

// --- TCP -----------------------------------------------------------------------------

void TlsWebSocketStream::asyncConnect(std::vector<asio::ip::tcp::endpoint> endpoints,
                                      Handler handler) {
    impl_->tls().asyncConnect(std::move(endpoints), std::move(handler));
}

void TlsWebSocketStream::expiresAfter(std::chrono::steady_clock::duration limit) {
    impl_->tls().expiresAfter(limit);
}

void TlsWebSocketStream::expiresNever() {
    impl_->tls().expiresNever();
}

error_code TlsWebSocketStream::setNoDelay() {
    error_code error;
    impl_->tls().socket().set_option(asio::ip::tcp::no_delay(true), error);
    return error;
}

void TlsWebSocketStream::closeSocket() {
    impl_->tls().close();
}

// --- TLS -----------------------------------------------------------------------------

void TlsWebSocketStream::asyncTlsHandshake(Handler handler) {
    impl_->tls().asyncHandshake(tls::TlsSocket::Role::client, Forward{std::move(handler)});
}

SSL* TlsWebSocketStream::tlsHandle() {
    return impl_->tls().native_handle();
}

// --- upgrade -------------------------------------------------------------------------

void TlsWebSocketStream::asyncServerHandshake(std::chrono::steady_clock::duration limit,
                                              RequestHandler handler) {
    impl_->tls().expiresAfter(limit);
    Handler onHandshake(
        [impl = impl_.get(), handler = std::move(handler)](error_code error) mutable {
            if (error) {
                std::move(handler)(error, UpgradeRequest{});
                return;
            }
            auto request = std::make_unique<UpgradeRequest>();
            UpgradeRequest& target = *request;
            http::async_read(impl->watched(), impl->readBuffer, target,
                             [impl, request = std::move(request), handler = std::move(handler)](
                                 error_code readError, std::size_t) mutable {
                                 // A client sends nothing more before the answer to its request.
                                 impl->readBuffer.consume(impl->readBuffer.size());
                                 if (!readError) {
                                     impl->tls().expiresNever();
                                 }
                                 std::move(handler)(readError, std::move(*request));
                             });
        });
    impl_->tls().asyncHandshake(tls::TlsSocket::Role::server, std::move(onHandshake));
}

void TlsWebSocketStream::asyncAccept(UpgradeRequest request, HeaderList responseHeaders,
                                     Handler handler) {
    impl_->request = std::move(request);
    impl_->ws.set_option(ws::stream_base::decorator(
        [headers = std::move(responseHeaders)](ws::response_type& response) {
            setHeaders(response, headers);
        }));
    impl_->ws.async_accept(*impl_->request, [impl = impl_.get(), handler = std::move(handler)](
                                                error_code error) mutable {
        impl->request.reset();
        if (!error) {
            // Every byte read from here on is a frame.
            impl->ws.next_layer().fragments().start(impl->fragmentLimit);
        }
        std::move(handler)(error);
    });
}

void TlsWebSocketStream::asyncDecline(const UpgradeRequest& request, unsigned status,
                                      std::string body, HeaderList headers, Handler handler) {
    auto response = std::make_unique<http::response<http::string_body>>(
        static_cast<http::status>(status), request.version());
    setHeaders(*response, headers);
    response->set(http::field::content_type, "text/plain");
    response->keep_alive(false);
    response->body() = std::move(body);
    response->prepare_payload();
    auto& message = *response;
    http::async_write(impl_->watched(), message,
                      [response = std::move(response), handler = std::move(handler)](
                          error_code error, std::size_t) mutable { std::move(handler)(error); });
}

void TlsWebSocketStream::asyncHandshake(std::string host, std::string target,
                                        HeaderList requestHeaders, Handler handler) {
    impl_->ws.set_option(ws::stream_base::decorator(
        [headers = std::move(requestHeaders)](ws::request_type& request) {
            setHeaders(request, headers);
        }));
    auto response = std::make_unique<ws::response_type>();
    auto& answer = *response;
    impl_->ws.async_handshake(
        answer, host, target,
        [impl = impl_.get(), response = std::move(response),
         handler = std::move(handler)](error_code error) mutable {
            if (!error) {
                impl->subprotocol = std::string((*response)[http::field::sec_websocket_protocol]);
            }
            std::move(handler)(error);
        });
}

const std::string& TlsWebSocketStream::chosenSubprotocol() const {
    return impl_->subprotocol;
}

void TlsWebSocketStream::setHandshakeTimeout(
    std::optional<std::chrono::steady_clock::duration> limit) {
    ws::stream_base::timeout timeouts{};
    timeouts.handshake_timeout = limit ? *limit : ws::stream_base::none();
    timeouts.idle_timeout = ws::stream_base::none();
    timeouts.keep_alive_pings = false;
    impl_->ws.set_option(timeouts);
}

void TlsWebSocketStream::setMaxMessageBytes(std::size_t limit) {
    impl_->ws.read_message_max(limit);
}

void TlsWebSocketStream::limitFragmentsPerMessage(std::size_t frames) {
    impl_->fragmentLimit = frames;
}

// --- messages ------------------------------------------------------------------------

void TlsWebSocketStream::asyncRead(ReadHandler handler) {
    Impl& impl = *impl_;
    impl.readBuffer.consume(impl.handedOut);
    impl.handedOut = 0;
    if (impl.nothingToRead()) {
        // Every byte read so far was handed out and no more has come: no buffer is held
        // until input comes, so that an idle connection holds none.
        impl.readBuffer.shrink_to_fit();
        impl.tls().asyncWaitReadable(erase<Handler>(
            [impl = impl_.get(), handler = std::move(handler)](error_code error) mutable {
                if (error) {
                    std::move(handler)(error, ReceivedMessage{});
                    return;
                }
                impl->readMessage(std::move(handler));
            }));
        return;
    }
    if (impl.readBuffer.size() == 0 && impl.readBuffer.capacity() > kKeptReadCapacity) {
        impl.readBuffer.shrink_to_fit();
    }
    impl.readMessage(std::move(handler));
}

void TlsWebSocketStream::asyncWrite(std::span<const std::uint8_t> bytes, bool text,
                                    Handler handler) {
    impl_->ws.text(text);
    impl_->ws.async_write(asio::buffer(bytes.data(), bytes.size()),
                          [handler = std::move(handler)](error_code error, std::size_t) mutable {
                              std::move(handler)(error);
                          });
}

void TlsWebSocketStream::asyncWriteBatch(std::span<const OutgoingMessage> messages,
                                         Handler handler) {
    if (messages.size() == 1) {
        asyncWrite(messages.front().bytes, messages.front().text, std::move(handler));
        return;
    }
    impl_->tls().hold();
    impl_->writeBatch(messages, 0, std::move(handler));
}

void TlsWebSocketStream::asyncWriteFrame(std::span<const std::uint8_t> bytes, bool text, bool last,
                                         Handler handler) {
    impl_->ws.text(text);
    impl_->ws.async_write_some(
        last, asio::buffer(bytes.data(), bytes.size()),
        [handler = std::move(handler)](error_code error, std::size_t) mutable {
            std::move(handler)(error);
        });
}

void TlsWebSocketStream::asyncClose(std::uint16_t code, Handler handler) {
    impl_->ws.async_close(ws::close_reason(code), Forward{std::move(handler)});
}

std::optional<std::uint16_t> TlsWebSocketStream::peerCloseCode() const {
    const std::uint16_t code = impl_->ws.reason().code;
    if (code == ws::close_code::none) {
        return std::nullopt;
    }
    return code;
}

bool TlsWebSocketStream::isOpen() const {
    return impl_->ws.is_open();
}

}  // namespace platform::net::websocket
