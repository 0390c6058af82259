#include "platform/net/websocket/tls_websocket_stream.h"

// The WebSocket layer over our TLS socket. Frames are read into a buffer that exists only
// while bytes wait in it (detail/message_reader.h), and written whole, one write at a time,
// with the answers to the peer's pings and close between the caller's writes. Organised
// as: the error category, the stream's state with its read, write and closing machinery,
// then the public steps in the order a connection takes them.
//
// What the TLS socket holds of a step (its handler, a Step) has only a weak hold on the
// state: a strong one would keep the state and the socket alive through each other. A
// step whose state is gone ends there; a step destroyed without running (its io_context
// went away) lets go of the handlers the state keeps for its owner, which may hold the
// owner, and the owner the stream.

#include <openssl/rand.h>

#include <boost/asio/post.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http/read.hpp>
#include <boost/beast/http/write.hpp>
#include <cstring>
#include <random>

#include "platform/net/websocket/detail/frame.h"
#include "platform/net/websocket/detail/message_reader.h"
#include "platform/net/websocket/detail/upgrade.h"

namespace platform::net::websocket {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace ws = beast::websocket;
using boost::system::error_code;
using detail::Opcode;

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

// A read buffer at most this large stays in place for the next message of a busy
// connection; a larger one is given back once it was handled.
constexpr std::size_t kKeptReadCapacity = 4096;
// One read of the socket takes in at most this much of what TLS already holds.
constexpr std::size_t kBurstReadBytes = 8 * 1024;

// Close codes this side sends.
constexpr std::uint16_t kCloseNormal = 1000;
constexpr std::uint16_t kCloseProtocolError = 1002;
constexpr std::uint16_t kCloseBadPayload = 1007;
constexpr std::uint16_t kClosePolicy = 1008;
constexpr std::uint16_t kCloseTooBig = 1009;

std::uint16_t closeCodeFor(ws::error error) {
    switch (error) {
        case ws::error::message_too_big:
            return kCloseTooBig;
        case ws::error::bad_frame_payload:
            return kCloseBadPayload;
        default:
            return kCloseProtocolError;
    }
}

// A client's frames are masked with a key the peer cannot foresee. The generator's bytes
// are taken a batch at a time: each call of it costs a system call (its fork check).
std::array<std::uint8_t, 4> newMaskKey() {
    constexpr std::size_t kBatch = 256;
    thread_local std::array<std::uint8_t, kBatch> batch{};
    thread_local std::size_t used = kBatch;
    std::array<std::uint8_t, 4> key{};
    if (used == kBatch) {
        if (RAND_bytes(batch.data(), static_cast<int>(batch.size())) != 1) {
            const std::uint32_t value = std::random_device{}();
            std::memcpy(key.data(), &value, key.size());
            return key;
        }
        used = 0;
    }
    std::memcpy(key.data(), batch.data() + used, key.size());
    used += key.size();
    return key;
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

struct TlsWebSocketStream::Impl : std::enable_shared_from_this<Impl> {
    enum class Status { upgrading, open, closing, closed, failed };
    // One frame of a caller's write.
    struct Frame {
        std::span<const std::uint8_t> bytes;
        Opcode opcode;
        bool fin;
    };

    template <class... Args>
    explicit Impl(Args&&... args) : tls(std::forward<Args>(args)...) {}

    class Step {
      public:
        explicit Step(std::weak_ptr<Impl> impl) : impl_(std::move(impl)) {}
        Step(Step&& other) noexcept : impl_(std::exchange(other.impl_, {})) {}
        Step& operator=(Step&&) = delete;
        ~Step() {
            if (const auto impl = impl_.lock()) {
                impl->dropWaitingHandlers();
            }
        }
        // On the step's completion: the state, or none when it is gone.
        std::shared_ptr<Impl> take() { return std::exchange(impl_, {}).lock(); }

      private:
        std::weak_ptr<Impl> impl_;
    };
    Step step() { return Step(weak_from_this()); }

    void dropWaitingHandlers() {
        // Moved out before any is destroyed: destroying one may destroy the stream's owner.
        const auto read = std::move(readHandler);
        const auto close = std::move(closeHandler);
        const auto write = std::move(writeHandler);
        const auto waiting = std::move(waitingWrite);
        readHandler.reset();
        closeHandler.reset();
        writeHandler.reset();
        waitingWrite.reset();
    }

    // --- upgrade ---------------------------------------------------------------------

    void armHandshakeTimeout() {
        if (handshakeTimeout) {
            tls.expiresAfter(*handshakeTimeout);
            expiryArmed = true;
        }
    }
    void disarmHandshakeTimeout() {
        if (expiryArmed) {
            expiryArmed = false;
            tls.expiresNever();
        }
    }

    void opened(detail::MessageReader::Peer peer) {
        status = Status::open;
        reader.configure(peer, {maxMessageBytes,
                                peer == detail::MessageReader::Peer::client ? fragmentLimit : 0});
    }

    // --- reading ---------------------------------------------------------------------

    void startRead(ReadHandler handler) {
        if (status == Status::closed || status == Status::failed) {
            post(std::move(handler), asio::error::operation_aborted);
            return;
        }
        readHandler.emplace(std::move(handler));
        if (socketReadActive || deliveryPosted) {
            return;  // the read the closing started serves this one too
        }
        if (peerClosed || tearingDown || failure) {
            return;  // nothing more is read; the end of the closing completes it
        }
        if (reader.holdsNothing() && nothingBuffered()) {
            // No buffer is held until input comes, so that an idle connection holds none.
            reader.release();
            waitForInput();
            return;
        }
        if (reader.holdsNothing() && reader.capacity() > kKeptReadCapacity) {
            reader.release();
        }
        pumpReads(true);
    }

    // Neither TLS nor the socket holds bytes that were not read yet, nor a read's failure
    // waits to be reported. After a short read the socket is not asked: the wait for
    // input sees at once what came since.
    bool nothingBuffered() {
        if (deferredReadError || SSL_has_pending(tls.native_handle()) != 0) {
            return false;
        }
        if (tls.inputDrained()) {
            return true;
        }
        error_code error;
        return tls.socket().available(error) == 0 && !error;
    }

    // Waits for input without taking any, then reads on.
    void waitForInput() {
        socketReadActive = true;
        tls.asyncWaitReadable([step = step()](error_code error) mutable {
            const auto self = step.take();
            if (!self) {
                return;
            }
            self->socketReadActive = false;
            if (error) {
                self->onSocketReadError(error);
                return;
            }
            self->pumpReads(false);
        });
    }

    // Runs the reader until the caller's read has its message, or the peer's close frame
    // came; reads the socket when the reader needs more. `initiating`: called from the
    // caller's own asyncRead or asyncClose, whose handlers then must not run before it
    // returns; otherwise what the socket holds is read at once, on this thread.
    void pumpReads(bool initiating) {
        using Kind = detail::MessageReader::Kind;
        for (;;) {
            // After the peer's close frame nothing more is read: the closing's end
            // completes a read still pending.
            if (peerClosed || tearingDown || (!readHandler && !awaitingPeerClose())) {
                return;
            }
            detail::MessageReader::Event event = reader.next();
            switch (event.kind) {
                case Kind::needMore:
                    if (initiating) {
                        readLater();
                        return;
                    }
                    if (!readAvailable()) {
                        return;
                    }
                    continue;
                case Kind::message:
                    if (readHandler) {
                        deliver(event, initiating);
                        return;
                    }
                    continue;  // closing: what still comes is dropped
                case Kind::control:
                    if (!onControl(event.opcode, event.bytes)) {
                        return;
                    }
                    continue;
                case Kind::failed:
                    protocolFailure(*event.error, closeCodeFor(*event.error));
                    return;
                case Kind::tooManyFrames:
                    protocolFailure(StreamError::tooManyFragments, kClosePolicy);
                    return;
            }
        }
    }

    bool awaitingPeerClose() const {
        return closeHandler && !peerClosed && !failure && status == Status::closing;
    }

    // From a call that initiates: the same reading, one turn of the event loop later.
    void readLater() {
        if (socketReadActive) {
            return;
        }
        socketReadActive = true;
        asio::post(tls.get_executor(), [step = step()]() mutable {
            const auto self = step.take();
            if (!self) {
                return;
            }
            self->socketReadActive = false;
            self->pumpReads(false);
        });
    }

    // What the socket holds now, into the reader. False when reading waits for input (a
    // wait is started) or failed.
    bool readAvailable() {
        if (socketReadActive) {
            return false;
        }
        if (deferredReadError) {
            onSocketReadError(std::exchange(deferredReadError, {}));
            return false;
        }
        // TLS hands out one record per read: the records it has already taken from the
        // socket are read on, so that a burst's messages are in the reader together.
        std::size_t taken = 0;
        for (;;) {
            const std::span<std::uint8_t> room = reader.prepare(reader.readSizeHint());
            const platform::net::tls::TlsSocket::ReadNow now =
                tls.readSomeNow(asio::buffer(room.data(), room.size()));
            reader.commit(now.bytes);
            taken += now.bytes;
            if (now.error || now.wouldBlock) {
                if (taken > 0) {
                    // What came first (a close frame, say) is handled before a failure.
                    deferredReadError = now.error;
                    return true;
                }
                if (now.error) {
                    onSocketReadError(now.error);
                } else {
                    waitForInput();
                }
                return false;
            }
            if (taken >= kBurstReadBytes || SSL_has_pending(tls.native_handle()) == 0) {
                return true;
            }
        }
    }

    void deliver(const detail::MessageReader::Event& event, bool initiating) {
        ReceivedMessage message{event.bytes, event.text, reader.holdsNextMessage()};
        ReadHandler handler = take(readHandler);
        if (!initiating) {
            std::move(handler)(error_code{}, message);
            return;
        }
        // The bytes stay valid while nothing reads on: the closing waits for this too.
        deliveryPosted = true;
        asio::post(tls.get_executor(), [self = shared_from_this(), handler = std::move(handler),
                                        message]() mutable {
            self->deliveryPosted = false;
            std::move(handler)(error_code{}, message);
            if (!self->readHandler && self->awaitingPeerClose() && !self->socketReadActive) {
                self->pumpReads(false);
            }
        });
    }

    // False when reading ends here.
    bool onControl(Opcode opcode, std::span<const std::uint8_t> payload) {
        if (opcode == Opcode::ping) {
            if (status == Status::open) {
                queueControl(Opcode::pong, payload);
            }
            return true;
        }
        if (opcode == Opcode::pong) {
            return true;
        }
        std::optional<detail::FrameError> error;
        const std::optional<detail::ClosePayload> close = detail::parseClosePayload(payload, error);
        if (!close) {
            protocolFailure(*error, kCloseProtocolError);
            return false;
        }
        peerClosed = true;
        peerCode = close->code;
        if (!closeQueued && !closeWritten) {
            // The peer began: its code goes back to it.
            status = Status::closing;
            armHandshakeTimeout();
            queueClose(close->code.value_or(kCloseNormal));
        } else if (closeWritten) {
            teardown();
        }
        return false;
    }

    void onSocketReadError(error_code error) {
        if (status == Status::closed || status == Status::failed) {
            error = asio::error::operation_aborted;
        } else {
            status = Status::failed;
        }
        disarmHandshakeTimeout();
        completeRead(error);
        completeClose(error);
    }

    // The peer broke the protocol or a limit: our close frame says why, then the
    // connection ends and the read fails with `error`.
    void protocolFailure(error_code error, std::uint16_t closeCode) {
        if (failure || status == Status::closed || status == Status::failed) {
            return;
        }
        failure = error;
        status = Status::closing;
        if (!closeQueued && !closeWritten) {
            queueClose(closeCode);
        } else if (closeWritten) {
            endAfterFailure();
        }
    }

    // Our close frame went out: TLS ends with the peer as after a normal closing, then
    // the read fails.
    void endAfterFailure() {
        if (tearingDown) {
            return;
        }
        armHandshakeTimeout();
        const error_code error = *failure;
        endWithShutdown(Status::failed, error, error);
    }

    void completeRead(error_code error) {
        if (readHandler) {
            take(readHandler)(error, ReceivedMessage{});
        }
    }
    void completeClose(error_code error) {
        if (closeHandler) {
            take(closeHandler)(error);
        }
    }

    // --- writing ---------------------------------------------------------------------

    void startWrite(std::vector<Frame> frames, Handler handler) {
        if (status != Status::open) {
            post(std::move(handler), status == Status::closing ? error_code(ws::error::closed)
                                                               : asio::error::operation_aborted);
            return;
        }
        waitingWrite.emplace(std::move(frames), std::move(handler));
        writeNext();
    }

    void writeNext() {
        if (writing) {
            return;
        }
        if (!controlQueued.empty()) {
            writing = true;
            controlInFlight.swap(controlQueued);
            const bool carriesClose = std::exchange(closeQueued, false);
            controlPieces.assign(1, asio::buffer(controlInFlight));
            writeWhole(&Impl::controlPieces, [carriesClose](Impl& self, error_code error) {
                self.onControlWritten(error, carriesClose);
            });
            return;
        }
        if (!waitingWrite) {
            return;
        }
        auto [frames, handler] = std::move(*waitingWrite);
        waitingWrite.reset();
        if (closeWritten) {
            post(std::move(handler), ws::error::closed);
            return;
        }
        writing = true;
        writeHandler.emplace(std::move(handler));
        encode(frames);
        const bool batch = frames.size() > 1;
        if (batch) {
            tls.hold();  // the messages leave together, in one socket write
        }
        writeWhole(&Impl::pieces, [batch](Impl& self, error_code error) {
            if (!batch) {
                self.onWritten(error);
                return;
            }
            // The hold ends with what was written so far.
            self.tls.asyncFlush([step = self.step(), error](error_code flushError) mutable {
                if (const auto locked = step.take()) {
                    locked->onWritten(error ? error : flushError);
                }
            });
        });
    }

    // Writes every byte of the buffers in `which` one step of the TLS socket at a time
    // (each step takes what it writes at once), then runs `done`.
    void writeWhole(std::vector<asio::const_buffer> Impl::*which,
                    std::function<void(Impl&, error_code)> done) {
        tls.async_write_some(this->*which, [step = step(), which, done = std::move(done)](
                                               error_code error, std::size_t bytes) mutable {
            const auto self = step.take();
            if (!self) {
                return;
            }
            std::vector<asio::const_buffer>& buffers = (*self).*which;
            consume(buffers, bytes);
            if (error || buffers.empty()) {
                done(*self, error);
                return;
            }
            self->writeWhole(which, std::move(done));
        });
    }

    // Drops the first `bytes` of `buffers`, and the empty buffers after them.
    static void consume(std::vector<asio::const_buffer>& buffers, std::size_t bytes) {
        auto first = buffers.begin();
        while (first != buffers.end() && (bytes > 0 || first->size() == 0)) {
            const std::size_t taken = std::min(bytes, first->size());
            *first += taken;
            bytes -= taken;
            if (first->size() == 0) {
                ++first;
            }
        }
        buffers.erase(buffers.begin(), first);
    }

    // The frames' headers (and, for a client, the masked payloads) into frameBytes, and
    // the pieces to write. frameBytes is sized first, so the pieces can point into it.
    void encode(const std::vector<Frame>& frames) {
        std::size_t size = 0;
        for (const Frame& frame : frames) {
            size += detail::kMaxHeaderBytes + (client ? frame.bytes.size() : 0);
        }
        frameBytes.reserve(size);
        pieces.clear();
        std::array<std::uint8_t, detail::kMaxHeaderBytes> header{};
        for (const Frame& frame : frames) {
            std::optional<std::array<std::uint8_t, 4>> mask;
            if (client) {
                mask = newMaskKey();
            }
            const std::size_t length =
                detail::writeFrameHeader(header, frame.fin, frame.opcode, frame.bytes.size(), mask);
            const std::size_t start = frameBytes.size();
            frameBytes.insert(frameBytes.end(), header.begin(), header.begin() + length);
            if (mask) {
                frameBytes.insert(frameBytes.end(), frame.bytes.begin(), frame.bytes.end());
                detail::applyMask({frameBytes.data() + start + length, frame.bytes.size()}, *mask,
                                  0);
            }
            pieces.emplace_back(frameBytes.data() + start, frameBytes.size() - start);
            if (!client) {
                pieces.emplace_back(frame.bytes.data(), frame.bytes.size());
            }
        }
    }

    void onWritten(error_code error) {
        writing = false;
        std::vector<std::uint8_t>().swap(frameBytes);
        std::vector<asio::const_buffer>().swap(pieces);
        if (error && status == Status::open) {
            status = Status::failed;
        }
        Handler handler = take(writeHandler);
        writeNext();
        std::move(handler)(error);
    }

    void queueControl(Opcode opcode, std::span<const std::uint8_t> payload) {
        std::optional<std::array<std::uint8_t, 4>> mask;
        if (client) {
            mask = newMaskKey();
        }
        std::array<std::uint8_t, detail::kMaxHeaderBytes> header{};
        const std::size_t length =
            detail::writeFrameHeader(header, true, opcode, payload.size(), mask);
        controlQueued.insert(controlQueued.end(), header.begin(), header.begin() + length);
        const std::size_t start = controlQueued.size();
        controlQueued.insert(controlQueued.end(), payload.begin(), payload.end());
        if (mask) {
            detail::applyMask({controlQueued.data() + start, payload.size()}, *mask, 0);
        }
        writeNext();
    }

    void queueClose(std::uint16_t code) {
        closeQueued = true;
        const std::array<std::uint8_t, 2> payload = detail::closePayload(code);
        queueControl(Opcode::close, payload);
    }

    void onControlWritten(error_code error, bool carriedClose) {
        writing = false;
        std::vector<std::uint8_t>().swap(controlInFlight);
        if (carriedClose) {
            closeWritten = true;
        }
        if (error) {
            if (failure) {
                endAfterFailure();
                return;
            }
            if (status == Status::open || status == Status::closing) {
                status = Status::failed;
            }
            completeRead(error);
            completeClose(error);
            writeNext();
            return;
        }
        if (closeWritten && failure) {
            endAfterFailure();
            return;
        }
        if (closeWritten && peerClosed) {
            teardown();
            return;
        }
        writeNext();
    }

    // --- closing ---------------------------------------------------------------------

    void startClose(std::uint16_t code, Handler handler) {
        if (status == Status::upgrading || status == Status::closed || status == Status::failed) {
            post(std::move(handler), asio::error::operation_aborted);
            return;
        }
        closeHandler.emplace(std::move(handler));
        if (closeQueued || closeWritten) {
            return;  // the closing under way completes it
        }
        status = Status::closing;
        armHandshakeTimeout();
        queueClose(code);
        if (!socketReadActive && !deliveryPosted) {
            pumpReads(true);  // for the peer's close frame
        }
    }

    // Both close frames went: TLS ends with the peer, then the socket. The closing
    // handshake is over whether or not the peer ends TLS properly.
    void teardown() { endWithShutdown(Status::closed, ws::error::closed, {}); }

    // TLS ends with the peer, then the socket; then the read and the close that wait
    // complete with their results.
    void endWithShutdown(Status end, error_code readResult, error_code closeResult) {
        if (tearingDown) {
            return;
        }
        tearingDown = true;
        // A pending write would share the socket with the shutdown: it is refused.
        if (waitingWrite) {
            post(std::move(waitingWrite->second), ws::error::closed);
            waitingWrite.reset();
        }
        tls.asyncShutdown([step = step(), end, readResult, closeResult](error_code) mutable {
            const auto self = step.take();
            if (!self) {
                return;
            }
            self->tls.close();
            self->status = end;
            self->disarmHandshakeTimeout();
            self->completeRead(readResult);
            self->completeClose(closeResult);
        });
    }

    template <class Erased>
    static Erased take(std::optional<Erased>& slot) {
        Erased handler(std::move(*slot));
        slot.reset();
        return handler;
    }

    template <class Erased>
    void post(Erased handler, error_code error) {
        asio::post(tls.get_executor(), [handler = std::move(handler), error]() mutable {
            if constexpr (std::is_same_v<Erased, ReadHandler>) {
                std::move(handler)(error, ReceivedMessage{});
            } else {
                std::move(handler)(error);
            }
        });
    }

    TlsStream tls;
    detail::MessageReader reader;
    Status status = Status::upgrading;
    bool client = false;
    std::optional<std::chrono::steady_clock::duration> handshakeTimeout;
    bool expiryArmed = false;
    std::size_t maxMessageBytes = detail::MessageReader::Limits{}.maxMessageBytes;
    std::size_t fragmentLimit = 0;
    std::optional<std::uint16_t> peerCode;
    std::string subprotocol;

    // Reading: one read of the socket at a time, for the caller's read or the closing's.
    // Erased handlers wait in optionals: this Asio's any_completion_handler cannot be
    // move-assigned (the assignment wraps the handler in itself without end).
    std::optional<ReadHandler> readHandler;
    bool socketReadActive = false;
    bool deliveryPosted = false;  // a message's handler is on its way
    // A read's failure that came after bytes of the same read: reported once they are.
    error_code deferredReadError;

    // Closing.
    std::optional<Handler> closeHandler;
    bool closeQueued = false;   // our close frame waits in controlQueued
    bool closeWritten = false;  // our close frame went out
    bool peerClosed = false;    // the peer's close frame came
    bool tearingDown = false;
    std::optional<error_code> failure;  // reported once our close frame went out

    // Writing: one write at a time; control frames go before a caller's waiting write.
    bool writing = false;
    std::vector<std::uint8_t> controlQueued;
    std::vector<std::uint8_t> controlInFlight;
    std::optional<std::pair<std::vector<Frame>, Handler>> waitingWrite;
    std::optional<Handler> writeHandler;
    std::vector<std::uint8_t> frameBytes;
    std::vector<asio::const_buffer> pieces;  // also the upgrade's text while it is written
    std::vector<asio::const_buffer> controlPieces;
    std::string upgradeText;         // the upgrade request or answer while it is written
    bool continuingMessage = false;  // asyncWriteFrame is inside a message
};

TlsWebSocketStream::TlsWebSocketStream(const Executor& executor, asio::ssl::context& context)
    : impl_(std::make_shared<Impl>(executor, context)), executor_(impl_->tls.get_executor()) {
    impl_->client = true;
}

TlsWebSocketStream::TlsWebSocketStream(asio::ip::tcp::socket socket, asio::ssl::context& context)
    : impl_(std::make_shared<Impl>(std::move(socket), context)),
      executor_(impl_->tls.get_executor()) {}

TlsWebSocketStream::TlsWebSocketStream(TlsStream&& established)
    : impl_(std::make_shared<Impl>(std::move(established))), executor_(impl_->tls.get_executor()) {}

TlsWebSocketStream::~TlsWebSocketStream() {
    if (impl_) {
        // Steps still under way end at once and let go of the state.
        impl_->tls.close();
    }
}

TlsWebSocketStream::TlsWebSocketStream(TlsWebSocketStream&&) noexcept = default;
TlsWebSocketStream& TlsWebSocketStream::operator=(TlsWebSocketStream&& other) noexcept {
    if (this != &other) {
        if (impl_) {
            impl_->tls.close();
        }
        impl_ = std::move(other.impl_);
        executor_ = std::move(other.executor_);
    }
    return *this;
}

// --- TCP -----------------------------------------------------------------------------

void TlsWebSocketStream::asyncConnect(std::vector<asio::ip::tcp::endpoint> endpoints,
                                      Handler handler) {
    impl_->tls.asyncConnect(std::move(endpoints), std::move(handler));
}

void TlsWebSocketStream::expiresAfter(std::chrono::steady_clock::duration limit) {
    impl_->tls.expiresAfter(limit);
}

void TlsWebSocketStream::expiresNever() {
    impl_->tls.expiresNever();
}

error_code TlsWebSocketStream::setNoDelay() {
    error_code error;
    impl_->tls.socket().set_option(asio::ip::tcp::no_delay(true), error);
    return error;
}

void TlsWebSocketStream::closeSocket() {
    impl_->tls.close();
}

// --- TLS -----------------------------------------------------------------------------

void TlsWebSocketStream::asyncTlsHandshake(Handler handler) {
    impl_->tls.asyncHandshake(tls::TlsSocket::Role::client, std::move(handler));
}

SSL* TlsWebSocketStream::tlsHandle() {
    return impl_->tls.native_handle();
}

// --- upgrade -------------------------------------------------------------------------

void TlsWebSocketStream::asyncServerHandshake(std::chrono::steady_clock::duration limit,
                                              RequestHandler handler) {
    impl_->tls.expiresAfter(limit);
    Handler onHandshake([weak = std::weak_ptr<Impl>(impl_),
                         handler = std::move(handler)](error_code error) mutable {
        const auto impl = weak.lock();
        if (!impl) {
            return;
        }
        if (error) {
            std::move(handler)(error, UpgradeRequest{});
            return;
        }
        // A client sends nothing more before the answer to its request: what the read
        // took in beyond it is dropped with the buffer.
        auto buffer = std::make_unique<beast::flat_buffer>();
        auto request = std::make_unique<UpgradeRequest>();
        beast::flat_buffer& into = *buffer;
        UpgradeRequest& target = *request;
        http::async_read(impl->tls, into, target,
                         [weak, buffer = std::move(buffer), request = std::move(request),
                          handler = std::move(handler)](error_code readError, std::size_t) mutable {
                             const auto locked = weak.lock();
                             if (!locked) {
                                 return;
                             }
                             if (!readError) {
                                 locked->tls.expiresNever();
                             }
                             std::move(handler)(readError, std::move(*request));
                         });
    });
    impl_->tls.asyncHandshake(tls::TlsSocket::Role::server, std::move(onHandshake));
}

void TlsWebSocketStream::asyncAccept(UpgradeRequest request, HeaderList responseHeaders,
                                     Handler handler) {
    Impl& impl = *impl_;
    impl.armHandshakeTimeout();
    if (const std::optional<detail::UpgradeError> refused = detail::checkUpgradeRequest(request)) {
        impl.status = Impl::Status::failed;
        auto response = std::make_unique<detail::Response>(detail::refusal(request, *refused));
        auto& message = *response;
        http::async_write(
            impl.tls, message,
            [weak = impl.weak_from_this(), response = std::move(response),
             handler = std::move(handler), refused = *refused](error_code, std::size_t) mutable {
                if (const auto locked = weak.lock()) {
                    locked->disarmHandshakeTimeout();
                    std::move(handler)(refused);
                }
            });
        return;
    }
    impl.upgradeText = detail::switchingProtocolsAnswer(request, responseHeaders);
    impl.pieces.assign(1, asio::buffer(impl.upgradeText));
    auto shared = std::make_shared<Handler>(std::move(handler));
    impl.writeWhole(&Impl::pieces, [shared](Impl& self, error_code error) {
        std::string().swap(self.upgradeText);
        self.disarmHandshakeTimeout();
        if (error) {
            self.status = Impl::Status::failed;
        } else {
            self.opened(detail::MessageReader::Peer::client);
        }
        std::move (*shared)(error);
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
    http::async_write(impl_->tls, message,
                      [weak = std::weak_ptr<Impl>(impl_), response = std::move(response),
                       handler = std::move(handler)](error_code error, std::size_t) mutable {
                          if (weak.lock()) {
                              std::move(handler)(error);
                          }
                      });
}

void TlsWebSocketStream::asyncHandshake(std::string host, std::string target,
                                        HeaderList requestHeaders, Handler handler) {
    Impl& impl = *impl_;
    std::string key;
    try {
        key = detail::newClientKey();
    } catch (const std::exception&) {
        impl.post(std::move(handler), make_error_code(boost::system::errc::io_error));
        return;
    }
    impl.armHandshakeTimeout();
    impl.upgradeText = detail::upgradeRequest(host, target, key, requestHeaders);
    impl.pieces.assign(1, asio::buffer(impl.upgradeText));
    auto shared = std::make_shared<Handler>(std::move(handler));
    impl.writeWhole(&Impl::pieces, [key = std::move(key), shared](Impl& self,
                                                                  error_code error) mutable {
        std::string().swap(self.upgradeText);
        if (error) {
            self.disarmHandshakeTimeout();
            self.status = Impl::Status::failed;
            std::move (*shared)(error);
            return;
        }
        auto buffer = std::make_unique<beast::flat_buffer>();
        auto response = std::make_unique<detail::Response>();
        beast::flat_buffer& into = *buffer;
        detail::Response& answer = *response;
        http::async_read(
            self.tls, into, answer,
            [weak = self.weak_from_this(), key = std::move(key), buffer = std::move(buffer),
             response = std::move(response), shared](error_code readError, std::size_t) mutable {
                const auto locked = weak.lock();
                if (!locked) {
                    return;
                }
                locked->disarmHandshakeTimeout();
                if (!readError) {
                    if (const auto refused = detail::checkUpgradeAnswer(*response, key)) {
                        readError = *refused;
                    }
                }
                if (readError) {
                    locked->status = Impl::Status::failed;
                    std::move (*shared)(readError);
                    return;
                }
                locked->subprotocol = std::string((*response)[http::field::sec_websocket_protocol]);
                locked->opened(detail::MessageReader::Peer::server);
                // Frames the server sent right behind its answer came in the same read.
                const auto* bytes = static_cast<const std::uint8_t*>(buffer->data().data());
                locked->reader.append({bytes, buffer->size()});
                std::move (*shared)(error_code{});
            });
    });
}

const std::string& TlsWebSocketStream::chosenSubprotocol() const {
    return impl_->subprotocol;
}

void TlsWebSocketStream::setHandshakeTimeout(
    std::optional<std::chrono::steady_clock::duration> limit) {
    impl_->handshakeTimeout = limit;
}

void TlsWebSocketStream::setMaxMessageBytes(std::size_t limit) {
    impl_->maxMessageBytes = limit;
    impl_->reader.setMaxMessageBytes(limit);
}

void TlsWebSocketStream::limitFragmentsPerMessage(std::size_t frames) {
    impl_->fragmentLimit = frames;
}

// --- messages ------------------------------------------------------------------------

void TlsWebSocketStream::asyncRead(ReadHandler handler) {
    impl_->startRead(std::move(handler));
}

void TlsWebSocketStream::asyncWrite(std::span<const std::uint8_t> bytes, bool text,
                                    Handler handler) {
    impl_->startWrite({{bytes, text ? Opcode::text : Opcode::binary, true}}, std::move(handler));
}

void TlsWebSocketStream::asyncWriteBatch(std::span<const OutgoingMessage> messages,
                                         Handler handler) {
    std::vector<Impl::Frame> frames;
    frames.reserve(messages.size());
    for (const OutgoingMessage& message : messages) {
        frames.push_back({message.bytes, message.text ? Opcode::text : Opcode::binary, true});
    }
    impl_->startWrite(std::move(frames), std::move(handler));
}

void TlsWebSocketStream::asyncWriteFrame(std::span<const std::uint8_t> bytes, bool text, bool last,
                                         Handler handler) {
    Impl& impl = *impl_;
    const Opcode opcode = impl.continuingMessage ? Opcode::continuation
                          : text                 ? Opcode::text
                                                 : Opcode::binary;
    impl.continuingMessage = !last;
    impl.startWrite({{bytes, opcode, last}}, std::move(handler));
}

void TlsWebSocketStream::asyncClose(std::uint16_t code, Handler handler) {
    impl_->startClose(code, std::move(handler));
}

std::optional<std::uint16_t> TlsWebSocketStream::peerCloseCode() const {
    return impl_->peerCode;
}

bool TlsWebSocketStream::isOpen() const {
    return impl_->status == Impl::Status::open;
}

}  // namespace platform::net::websocket
