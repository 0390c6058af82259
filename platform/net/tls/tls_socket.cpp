#include "platform/net/tls/tls_socket.h"

#include <openssl/err.h>

#include <algorithm>
#include <boost/asio/connect.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/ssl/error.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/error.hpp>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <stdexcept>

// Organised as: the output buffers and their pool, the output BIO, error mapping, then
// the state (Impl) with its steps: handshake, read, write, flush, shutdown, timers.

namespace platform::net::tls {

namespace asio = boost::asio;
using boost::system::error_code;
using tcp = asio::ip::tcp;

namespace {

// The most plaintext one record carries; a write of several pieces is gathered up to it.
constexpr std::size_t kRecordPlaintext = 16 * 1024;
// The most one write hands to OpenSSL at a time.
constexpr std::size_t kMaxWrite = 4 * kRecordPlaintext;
// OpenSSL's record buffers go back once nothing has been read or written for this long.
constexpr auto kQuietBeforeRelease = std::chrono::milliseconds(250);
// Output buffers up to this capacity go back to the pool; up to kPoolSize per thread.
constexpr std::size_t kPooledCapacity = kMaxWrite + 4096;
constexpr std::size_t kPoolSize = 8;

using Bytes = std::vector<std::uint8_t>;

// Puts `handler` in `slot`. Not by assignment: this Asio's move assignment of an erased
// handler wraps the source in a new handler instead of taking it over.
template <class Erased>
void keep(Erased& slot, Erased&& handler) {
    Erased(std::move(handler)).swap(slot);
}

// Output buffers of this thread that wait for a connection with bytes to send. A buffer
// may be taken on one thread and given back on another: each pool stays bounded.
class BufferPool {
  public:
    static Bytes take() {
        std::vector<Bytes>& free = list();
        if (free.empty()) {
            return {};
        }
        Bytes bytes = std::move(free.back());
        free.pop_back();
        return bytes;
    }
    static void give(Bytes bytes) {
        bytes.clear();
        std::vector<Bytes>& free = list();
        if (bytes.capacity() <= kPooledCapacity && free.size() < kPoolSize) {
            free.push_back(std::move(bytes));
        }
    }

  private:
    static std::vector<Bytes>& list() {
        thread_local std::vector<Bytes> free;
        return free;
    }
};

// Encrypted bytes on their way to the socket; owns memory only while it holds some.
class Output {
  public:
    bool empty() const { return bytes_.empty(); }
    std::size_t size() const { return bytes_.size(); }
    asio::const_buffer data() const { return asio::buffer(bytes_); }
    void append(const void* data, std::size_t size) {
        if (bytes_.capacity() == 0) {
            bytes_ = BufferPool::take();
        }
        const auto* from = static_cast<const std::uint8_t*>(data);
        bytes_.insert(bytes_.end(), from, from + size);
    }
    void release() {
        if (bytes_.capacity() != 0) {
            BufferPool::give(std::move(bytes_));
            bytes_ = Bytes();
        }
    }
    void swap(Output& other) noexcept { bytes_.swap(other.bytes_); }

  private:
    Bytes bytes_;
};

// --- the output BIO: OpenSSL writes its records into an Output --------------------------

int outputWrite(BIO* bio, const char* data, std::size_t size, std::size_t* written) {
    static_cast<Output*>(BIO_get_data(bio))->append(data, size);
    *written = size;
    return 1;
}

long outputControl(BIO* bio, int command, long, void*) {
    switch (command) {
        case BIO_CTRL_FLUSH:
            return 1;
        case BIO_CTRL_WPENDING:
            return static_cast<long>(static_cast<Output*>(BIO_get_data(bio))->size());
        default:
            return 0;
    }
}

int outputCreate(BIO* bio) {
    BIO_set_init(bio, 1);
    return 1;
}

BIO_METHOD* outputMethod() {
    // Lives for the whole process.
    static BIO_METHOD* const method = [] {
        BIO_METHOD* made =
            BIO_meth_new(BIO_get_new_index() | BIO_TYPE_SOURCE_SINK, "platform tls output");
        if (made == nullptr || BIO_meth_set_write_ex(made, outputWrite) != 1 ||
            BIO_meth_set_ctrl(made, outputControl) != 1 ||
            BIO_meth_set_create(made, outputCreate) != 1) {
            throw std::runtime_error("TLS: cannot make the output BIO method");
        }
        return made;
    }();
    return method;
}

// --- the input BIO: OpenSSL's socket BIO, watched ------------------------------------------

// Notes whether a read of the socket took all it held: a short read, or nothing to take.
long noteInputDrained(BIO* bio, int operation, const char*, std::size_t asked, int, long,
                      int result, std::size_t* got) {
    if (operation == (BIO_CB_READ | BIO_CB_RETURN)) {
        bool& drained = *reinterpret_cast<bool*>(BIO_get_callback_arg(bio));
        drained = result > 0 ? got != nullptr && *got < asked : BIO_should_retry(bio) != 0;
    }
    return result;
}

// --- errors, as Asio's TLS stream reports them --------------------------------------

error_code sslFailure(SSL* ssl, int result, int savedErrno) {
    const int kind = SSL_get_error(ssl, result);
    if (kind == SSL_ERROR_ZERO_RETURN) {
        return asio::error::eof;
    }
    const unsigned long queued = ERR_get_error();
    if (kind == SSL_ERROR_SYSCALL && queued == 0) {
        if (savedErrno != 0) {
            return {savedErrno, boost::system::system_category()};
        }
        return asio::ssl::error::stream_truncated;
    }
    if (ERR_GET_REASON(queued) == SSL_R_UNEXPECTED_EOF_WHILE_READING) {
        return asio::ssl::error::stream_truncated;
    }
    return {static_cast<int>(queued), asio::error::get_ssl_category()};
}

}  // namespace

struct TlsSocket::Impl : std::enable_shared_from_this<Impl> {
    // The step, beside a write and a flush, that waits for the output to reach the socket.
    enum class Step { none, handshake, shutdown };
    // Which step waits for the socket to become readable.
    enum class Reader { read, wait, handshake, shutdown };

    Impl(tcp::socket connected, asio::ssl::context& context)
        : socket(std::move(connected)),
          deadline(socket.get_executor()),
          quiet(socket.get_executor()) {
        create(context);
    }
    Impl(const executor_type& executor, asio::ssl::context& context)
        : socket(executor), deadline(executor), quiet(executor) {
        create(context);
    }
    ~Impl() { SSL_free(ssl); }
    Impl(const Impl&) = delete;
    Impl& operator=(const Impl&) = delete;

    void create(asio::ssl::context& context) {
        ssl = SSL_new(context.native_handle());
        if (ssl == nullptr) {
            throw std::runtime_error("TLS: SSL_new failed");
        }
        // A write never has to wait for a read: no renegotiation.
        SSL_set_options(ssl, SSL_OP_NO_RENEGOTIATION);
        // One read from the socket takes as many records as have come.
        SSL_set_read_ahead(ssl, 1);
        BIO* out = BIO_new(outputMethod());
        if (out == nullptr) {
            throw std::runtime_error("TLS: cannot make the output BIO");
        }
        BIO_set_data(out, &output);
        SSL_set0_wbio(ssl, out);
    }

    // OpenSSL reads the socket itself, without blocking.
    bool attachSocket(error_code& error) {
        if (SSL_get_rbio(ssl) != nullptr) {
            return true;
        }
        socket.non_blocking(true, error);
        if (error) {
            return false;
        }
        BIO* in = BIO_new_socket(static_cast<int>(socket.native_handle()), BIO_NOCLOSE);
        if (in == nullptr) {
            error = asio::error::no_memory;
            return false;
        }
        BIO_set_callback_arg(in, reinterpret_cast<char*>(&inputDrained));
        BIO_set_callback_ex(in, noteInputDrained);
        SSL_set0_rbio(ssl, in);
        return true;
    }

    // OpenSSL reads the socket by its number, which, once closed, may already be another
    // connection's: no step that reads starts on a closed socket.
    error_code closedSocketError() const { return mapped(asio::error::bad_descriptor); }

    error_code mapped(error_code error) const {
        if (error && timedOut) {
            return boost::beast::error::timeout;
        }
        return error;
    }

    // What a socket operation keeps of this object. The handlers waiting here may own
    // whatever owns the socket; when Asio destroys the operation without running it (its
    // io_context shut down), they go with it, as Asio's own pending handlers do, instead
    // of keeping that owner and this object alive in a cycle.
    class Keep {
      public:
        explicit Keep(std::shared_ptr<Impl> impl) : impl_(std::move(impl)) {}
        Keep(Keep&&) noexcept = default;
        Keep& operator=(Keep&&) = delete;
        Keep(const Keep&) = delete;
        Keep& operator=(const Keep&) = delete;
        ~Keep() {
            if (impl_) {
                impl_->dropWaitingHandlers();
            }
        }
        // On the operation's completion.
        std::shared_ptr<Impl> take() { return std::move(impl_); }

      private:
        std::shared_ptr<Impl> impl_;
    };
    Keep keepAlive() { return Keep(shared_from_this()); }
    void dropWaitingHandlers() {
        // Moved out before any is destroyed: destroying one may destroy the socket's owner.
        const SizeHandler read = std::move(readHandler);
        const SizeHandler write = std::move(writeHandler);
        const Handler flush = std::move(flushHandler);
        const Handler step = std::move(stepHandler);
        const Handler wait = std::move(waitHandler);
    }

    template <class Step>
    void post(Step step) {
        asio::post(socket.get_executor(), std::move(step));
    }

    void complete(SizeHandler handler, error_code error, std::size_t bytes, bool initiating) {
        if (initiating) {
            post([handler = std::move(handler), error, bytes]() mutable {
                std::move(handler)(error, bytes);
            });
        } else {
            std::move(handler)(error, bytes);
        }
    }
    void complete(Handler handler, error_code error, bool initiating) {
        if (initiating) {
            post([handler = std::move(handler), error]() mutable { std::move(handler)(error); });
        } else {
            std::move(handler)(error);
        }
    }

    // --- waiting for input ---------------------------------------------------------------

    // A peek of one byte: Asio tries it at once and otherwise waits for readiness without
    // missing data that came meanwhile. The byte stays in the socket for OpenSSL.
    void waitReadable(Reader reader) {
        std::uint8_t* peek = reader == Reader::read   ? &readPeek
                             : reader == Reader::wait ? &waitPeek
                                                      : &stepPeek;
        socket.async_receive(asio::buffer(peek, 1), tcp::socket::message_peek,
                             [keep = keepAlive(), reader](error_code error, std::size_t) mutable {
                                 const auto self = keep.take();
                                 // At the end of the stream OpenSSL sees it for itself.
                                 if (error && error != asio::error::eof) {
                                     self->failReader(reader, self->mapped(error));
                                     return;
                                 }
                                 self->resume(reader);
                             });
    }
    void resume(Reader reader) {
        switch (reader) {
            case Reader::read:
                continueRead(false);
                return;
            case Reader::wait:
                complete(std::move(waitHandler), {}, false);
                return;
            case Reader::handshake:
                stepHandshake(false);
                return;
            case Reader::shutdown:
                stepShutdown(false);
                return;
        }
    }
    void failReader(Reader reader, error_code error) {
        if (reader == Reader::read) {
            complete(std::move(readHandler), error, 0, false);
            return;
        }
        if (reader == Reader::wait) {
            complete(std::move(waitHandler), error, false);
            return;
        }
        step = Step::none;
        complete(std::move(stepHandler), error, false);
    }

    // --- handshake -----------------------------------------------------------------------

    void handshake(Role role, Handler handler) {
        if (!socket.is_open()) {
            complete(std::move(handler), closedSocketError(), true);
            return;
        }
        error_code error;
        if (!attachSocket(error)) {
            complete(std::move(handler), error, true);
            return;
        }
        if (role == Role::client) {
            SSL_set_connect_state(ssl);
        } else {
            SSL_set_accept_state(ssl);
        }
        keep(stepHandler, std::move(handler));
        stepHandshake(true);
    }
    void stepHandshake(bool initiating) {
        ERR_clear_error();
        errno = 0;
        const int result = SSL_do_handshake(ssl);
        const int savedErrno = errno;
        stepDone = result == 1;
        stepError = {};
        if (!stepDone && SSL_get_error(ssl, result) != SSL_ERROR_WANT_READ) {
            stepError = sslFailure(ssl, result, savedErrno);
        }
        step = Step::handshake;
        stepWaits = true;
        flushThen(initiating);  // the flight (or alert) goes out before anything is awaited
    }
    void afterHandshakeFlush(error_code error, bool initiating) {
        if (error || stepError || stepDone) {
            step = Step::none;
            if (!error && !stepError) {
                handshakeDone = true;
                noteActivity();
            }
            complete(std::move(stepHandler), error ? error : stepError, initiating);
            return;
        }
        waitReadable(Reader::handshake);
    }

    // --- reading -------------------------------------------------------------------------

    void read(asio::mutable_buffer target, SizeHandler handler) {
        if (!socket.is_open()) {
            complete(std::move(handler), closedSocketError(), 0, true);
            return;
        }
        if (target.size() == 0) {
            complete(std::move(handler), {}, 0, true);
            return;
        }
        readTarget = target;
        keep(readHandler, std::move(handler));
        continueRead(true);
    }
    void waitForInput(Handler handler) {
        // Bytes OpenSSL read ahead are input no wait on the socket would see.
        if (SSL_has_pending(ssl) != 0) {
            complete(std::move(handler), {}, true);
            return;
        }
        keep(waitHandler, std::move(handler));
        waitReadable(Reader::wait);
    }
    void continueRead(bool initiating) {
        const ReadNow now = readNow(readTarget);
        if (now.wouldBlock) {
            waitReadable(Reader::read);
            return;
        }
        complete(std::move(readHandler), now.error, now.bytes, initiating);
    }
    ReadNow readNow(asio::mutable_buffer target) {
        if (!socket.is_open()) {
            return {closedSocketError()};
        }
        if (target.size() == 0) {
            return {};
        }
        std::size_t got = 0;
        ERR_clear_error();
        errno = 0;
        const int result = SSL_read_ex(ssl, target.data(), target.size(), &got);
        const int savedErrno = errno;
        // Reading may answer (a key update); that leaves on its own.
        sendStray();
        if (result == 1) {
            noteActivity();
            return {{}, got};
        }
        if (SSL_get_error(ssl, result) == SSL_ERROR_WANT_READ) {
            return {{}, 0, true};
        }
        return {mapped(sslFailure(ssl, result, savedErrno))};
    }

    // --- writing -------------------------------------------------------------------------

    void write(const std::vector<asio::const_buffer>& pieces, SizeHandler handler) {
        if (writeError) {
            complete(std::move(handler), writeError, 0, true);
            return;
        }
        asio::const_buffer data;
        if (!pieces.empty()) {
            data = pieces.front();
        }
        if (pieces.size() > 1 && data.size() < kRecordPlaintext) {
            // Pieces of one message (a frame's header and its payload) in one record.
            thread_local Bytes gathered;
            gathered.clear();
            for (const asio::const_buffer& piece : pieces) {
                const std::size_t room = kRecordPlaintext - gathered.size();
                if (room == 0) {
                    break;
                }
                const auto* from = static_cast<const std::uint8_t*>(piece.data());
                gathered.insert(gathered.end(), from, from + std::min(room, piece.size()));
            }
            data = asio::buffer(gathered);
        }
        if (data.size() == 0) {
            complete(std::move(handler), {}, 0, true);
            return;
        }
        std::size_t written = 0;
        ERR_clear_error();
        errno = 0;
        const int result =
            SSL_write_ex(ssl, data.data(), std::min(data.size(), kMaxWrite), &written);
        const int savedErrno = errno;
        if (result != 1) {
            complete(std::move(handler), mapped(sslFailure(ssl, result, savedErrno)), 0, true);
            return;
        }
        noteActivity();
        if (held) {
            complete(std::move(handler), {}, written, true);
            return;
        }
        keep(writeHandler, std::move(handler));
        writtenBytes = written;
        writeWaits = true;
        flushThen(true);
    }

    void flush(Handler handler) {
        held = false;
        keep(flushHandler, std::move(handler));
        flushWaits = true;
        flushThen(true);
    }

    // --- the output ----------------------------------------------------------------------

    // Sends what OpenSSL wrote outside a write step, unless writes are held.
    void sendStray() {
        if (!held && !flushing && !output.empty()) {
            startFlush();
        }
    }
    // Runs the pending step's continuation once the output has reached the socket.
    void flushThen(bool initiating) {
        if (flushing) {
            return;  // onFlushed continues
        }
        if (output.empty()) {
            afterFlush(writeError, initiating);
            return;
        }
        startFlush();
    }
    void startFlush() {
        flushing = true;
        sending.swap(output);
        asio::async_write(socket, sending.data(),
                          [keep = keepAlive()](error_code error, std::size_t) mutable {
                              keep.take()->onFlushed(error);
                          });
    }
    void onFlushed(error_code error) {
        flushing = false;
        sending.release();
        if (error) {
            writeError = mapped(error);
            output.release();
        } else if (!output.empty()) {
            startFlush();  // what came while the socket was busy
            return;
        }
        afterFlush(writeError, false);
    }
    void afterFlush(error_code error, bool initiating) {
        if (writeWaits) {
            writeWaits = false;
            complete(std::move(writeHandler), error, error ? 0 : writtenBytes, initiating);
        }
        if (flushWaits) {
            flushWaits = false;
            complete(std::move(flushHandler), error, initiating);
        }
        if (!stepWaits) {
            return;  // none, or it waits for input
        }
        stepWaits = false;
        switch (step) {
            case Step::none:
                return;
            case Step::handshake:
                afterHandshakeFlush(error, initiating);
                return;
            case Step::shutdown:
                afterShutdownFlush(error, initiating);
                return;
        }
    }

    // --- shutdown ------------------------------------------------------------------------

    void shutdown(Handler handler) {
        if (!socket.is_open()) {
            complete(std::move(handler), closedSocketError(), true);
            return;
        }
        held = false;
        keep(stepHandler, std::move(handler));
        stepShutdown(true);
    }
    void stepShutdown(bool initiating) {
        ERR_clear_error();
        errno = 0;
        int result = SSL_shutdown(ssl);
        if (result == 0) {
            // Ours is sent; the peer's may already sit in the read-ahead buffer, where no
            // wait on the socket would see it.
            ERR_clear_error();
            result = SSL_shutdown(ssl);
        }
        const int savedErrno = errno;
        stepDone = result == 1;
        stepError = {};
        if (result < 0 && SSL_get_error(ssl, result) != SSL_ERROR_WANT_READ) {
            stepError = mapped(sslFailure(ssl, result, savedErrno));
        }
        step = Step::shutdown;
        stepWaits = true;
        flushThen(initiating);
    }
    void afterShutdownFlush(error_code error, bool initiating) {
        if (error || stepError || stepDone) {
            step = Step::none;
            complete(std::move(stepHandler), error ? error : stepError, initiating);
            return;
        }
        waitReadable(Reader::shutdown);  // for the peer's close_notify
    }

    // --- timers --------------------------------------------------------------------------

    void expiresAfter(std::chrono::steady_clock::duration limit) {
        timedOut = false;
        deadline.expires_after(limit);
        deadline.async_wait([weak = weak_from_this()](error_code error) {
            auto self = weak.lock();
            if (!self || error) {
                return;
            }
            self->timedOut = true;
            error_code ignored;
            self->socket.close(ignored);
        });
    }
    void expiresNever() { deadline.cancel(); }

    void noteActivity() {
        ++activity;
        if (!quietArmed && handshakeDone && socket.is_open()) {
            armQuiet();
        }
    }
    void armQuiet() {
        quietArmed = true;
        quietSeen = activity;
        quiet.expires_after(kQuietBeforeRelease);
        quiet.async_wait([weak = weak_from_this()](error_code error) {
            auto self = weak.lock();
            if (!self) {
                return;
            }
            self->quietArmed = false;
            if (!error && self->socket.is_open()) {
                self->onQuiet();
            }
        });
    }
    void onQuiet() {
        if (activity != quietSeen) {
            armQuiet();
            return;
        }
        // Bytes OpenSSL still holds (a record begun, data not read yet) keep the buffers.
        if (SSL_has_pending(ssl) != 0 || SSL_free_buffers(ssl) != 1) {
            armQuiet();
        }
    }

    void close() {
        error_code ignored;
        socket.close(ignored);
        deadline.cancel();
        quiet.cancel();
    }

    tcp::socket socket;
    asio::steady_timer deadline;
    asio::steady_timer quiet;
    SSL* ssl = nullptr;
    Output output;   // OpenSSL's records not yet handed to the socket
    Output sending;  // what the socket is writing now
    bool flushing = false;
    bool held = false;
    bool timedOut = false;
    bool handshakeDone = false;
    bool inputDrained = false;  // the last read of the socket took all it held
    error_code writeError;      // once writing failed, every later write fails

    bool writeWaits = false;
    SizeHandler writeHandler;
    std::size_t writtenBytes = 0;
    bool flushWaits = false;
    Handler flushHandler;
    Step step = Step::none;
    bool stepWaits = false;  // for the output to reach the socket
    Handler stepHandler;     // of the handshake or shutdown
    bool stepDone = false;
    error_code stepError;

    SizeHandler readHandler;
    asio::mutable_buffer readTarget;
    std::uint8_t readPeek = 0;
    Handler waitHandler;  // asyncWaitReadable's
    std::uint8_t waitPeek = 0;
    std::uint8_t stepPeek = 0;

    std::uint64_t activity = 0;
    std::uint64_t quietSeen = 0;
    bool quietArmed = false;
};

TlsSocket::TlsSocket(tcp::socket socket, asio::ssl::context& context)
    : impl_(std::make_shared<Impl>(std::move(socket), context)) {}

TlsSocket::TlsSocket(const executor_type& executor, asio::ssl::context& context)
    : impl_(std::make_shared<Impl>(executor, context)) {}

TlsSocket::~TlsSocket() {
    if (impl_) {
        impl_->close();
    }
}

TlsSocket::TlsSocket(TlsSocket&&) noexcept = default;

TlsSocket& TlsSocket::operator=(TlsSocket&& other) noexcept {
    if (this != &other) {
        if (impl_) {
            impl_->close();
        }
        impl_ = std::move(other.impl_);
    }
    return *this;
}

TlsSocket::executor_type TlsSocket::get_executor() noexcept {
    return impl_->socket.get_executor();
}

tcp::socket& TlsSocket::socket() {
    return impl_->socket;
}

SSL* TlsSocket::native_handle() {
    return impl_->ssl;
}

bool TlsSocket::inputDrained() const {
    return impl_->inputDrained;
}

void TlsSocket::expiresAfter(std::chrono::steady_clock::duration limit) {
    impl_->expiresAfter(limit);
}

void TlsSocket::expiresNever() {
    impl_->expiresNever();
}

void TlsSocket::asyncConnect(std::vector<tcp::endpoint> endpoints, Handler handler) {
    asio::async_connect(impl_->socket, endpoints,
                        [impl = impl_, handler = std::move(handler)](error_code error,
                                                                     const tcp::endpoint&) mutable {
                            std::move(handler)(impl->mapped(error));
                        });
}

void TlsSocket::asyncHandshake(Role role, Handler handler) {
    impl_->handshake(role, std::move(handler));
}

void TlsSocket::asyncShutdown(Handler handler) {
    impl_->shutdown(std::move(handler));
}

void TlsSocket::close() {
    impl_->close();
}

void TlsSocket::hold() {
    impl_->held = true;
}

void TlsSocket::asyncFlush(Handler handler) {
    impl_->flush(std::move(handler));
}

std::vector<asio::const_buffer>& TlsSocket::scratchPieces() {
    thread_local std::vector<asio::const_buffer> pieces;
    return pieces;
}

void TlsSocket::asyncWaitReadable(Handler handler) {
    impl_->waitForInput(std::move(handler));
}

TlsSocket::ReadNow TlsSocket::readSomeNow(asio::mutable_buffer target) {
    return impl_->readNow(target);
}

void TlsSocket::readSome(asio::mutable_buffer target, SizeHandler handler) {
    impl_->read(target, std::move(handler));
}

void TlsSocket::writeSome(const std::vector<asio::const_buffer>& pieces, SizeHandler handler) {
    impl_->write(pieces, std::move(handler));
}

}  // namespace platform::net::tls
