#include "platform/net/websocket/websocket_client.h"

#include <openssl/ssl.h>

#include <algorithm>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/beast/websocket/error.hpp>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>
#include <variant>

#include "platform/log/log.h"
#include "platform/net/tls/ssl_context.h"
#include "platform/net/websocket/detail/serial_executor.h"
#include "platform/net/websocket/detail/websocket_url.h"
#include "platform/net/websocket/tls_websocket_stream.h"
#include "platform/thread/background_thread.h"

// Organised as: the event queue of the delivery loop, then Session (the connection and
// its I/O steps in the order they happen: resolve, connect, TLS, upgrade, read, write,
// close, finish), then the public class, which forwards to it.

namespace platform::net::websocket {

namespace asio = boost::asio;
using boost::system::error_code;
using tcp = asio::ip::tcp;

namespace detail {
namespace {

struct OpenEvent {};
struct ErrorEvent {
    std::string text;
};
struct CloseEvent {
    int code;
};
struct EndOfEvents {};  // the close event was raised on the I/O thread
using Event = std::variant<OpenEvent, Message, ErrorEvent, CloseEvent, EndOfEvents>;

struct Outgoing {
    std::vector<std::uint8_t> data;
    bool isText;
};

}  // namespace

class Session : public std::enable_shared_from_this<Session> {
  public:
    Session(std::string url, WebSocketOptions options, WebSocketEvents events)
        : url_(std::move(url)), options_(std::move(options)), events_(std::move(events)) {}

    bool open();
    std::string startError() const {
        std::lock_guard lock(infoMutex_);
        return startError_;
    }
    State state() const { return state_.load(); }
    std::string subprotocol() const {
        std::lock_guard lock(infoMutex_);
        return subprotocol_;
    }
    SendResult send(Outgoing message);
    void close(int code);
    void runDeliveryLoop();
    void dispose();
    bool isDisposed() const { return disposed_.load(); }
    bool isIoThread() const { return ioThread_.isCurrentThread(); }

  private:
    // Every method below runs holding gate_, on whichever thread runs the I/O or on a
    // sender's.
    void resolve();
    void onResolve(error_code error, tcp::resolver::results_type results);
    void onConnect(error_code error);
    void onTlsHandshake(error_code error);
    void onUpgrade(error_code error);
    void readNext();
    void onRead(error_code error, ReceivedMessage message);
    void enqueue(Outgoing message);
    void writeNext();
    void onWrite(error_code error);
    void startClose(int code);
    void onClosed(error_code error);
    void abandon();
    // Ends the connection once: optional error event, then the close event.
    void finish(int code, std::string error);
    bool stepFailed(error_code error, std::string_view step);

    // Any thread.
    void emit(Event event);
    void queueForDeliveryLoop(Event event);
    void deliver(Event& event);

    // Who runs the I/O: the I/O thread, until a delivery loop takes it over, so that a
    // message is read on the thread that delivers it, without a hand-over. The I/O
    // thread then raises the connection events, keeps the steps going while the loop is
    // busy in an event for long, and runs the I/O again once the loop has ended.
    // I/O thread:
    void runIo();
    void parkWhileLoopRunsIo();
    // I/O thread, not holding gate_: raises the open, error and close events queued by
    // the handlers, where a sender waiting for the gate cannot block them.
    void raiseConnectionEvents();
    // Delivery loop:
    void takeOverIo();
    void handBackIo();
    // Holding eventMutex_: true when the calling thread ran the I/O and has let it go.
    bool releaseIoLocked();

    const std::string url_;
    const WebSocketOptions options_;
    const WebSocketEvents events_;
    WebSocketUrl target_;

    std::atomic<State> state_{State::closed};
    std::atomic<bool> opened_{false};
    std::atomic<bool> ioStarted_{false};  // open() has given the I/O its first step
    std::atomic<bool> disposed_{false};

    mutable std::mutex infoMutex_;  // guards startError_, subprotocol_; a leaf lock
    std::string startError_;
    std::string subprotocol_;

    // Guards both queues and ioRunner_; a leaf lock, never held in events.
    std::mutex eventMutex_;
    std::condition_variable eventAdded_;  // wakes a delivery loop waiting for events
    std::condition_variable ioParked_;    // wakes the I/O thread while a loop runs the I/O
    std::deque<Event> eventQueue_;
    std::deque<Event> connectionEvents_;  // for raiseConnectionEvents()
    std::thread::id ioRunner_;            // the delivery loop's thread while it runs the I/O
    bool loopInIo_ = false;               // that loop is inside the io_context now

    // Declared in destruction order: the stream before the context it uses, both before
    // the io_context, the io_context (whose queued steps take it) before the gate.
    // Held by every step of the connection (serial_executor.h); taken before eventMutex_,
    // not held while an event is raised.
    SerialGate gate_;
    asio::io_context io_;
    SerialExecutor executor_{io_, gate_};
    std::optional<asio::ssl::context> tlsContext_;
    std::optional<TlsWebSocketStream> stream_;
    tcp::resolver resolver_{executor_};
    asio::steady_timer closeTimer_{executor_};

    // Holding gate_.
    std::deque<Outgoing> writeQueue_;
    bool writing_ = false;
    std::optional<int> closeRequested_;
    bool closeSent_ = false;
    bool finished_ = false;

    BackgroundThread ioThread_;
};

bool Session::open() {
    auto refuse = [this](std::string reason) {
        std::lock_guard lock(infoMutex_);
        startError_ = std::move(reason);
        return false;
    };
    if (disposed_.load()) {
        return refuse("the WebSocket client was disposed");
    }
    if (opened_.exchange(true)) {
        return refuse("the WebSocket client was opened before");
    }
    std::optional<WebSocketUrl> parsed = parseWebSocketUrl(url_);
    if (!parsed) {
        return refuse("not a wss:// URL: " + url_);
    }
    for (const auto& [name, value] : options_.extraHeaders) {
        if (name.empty() || name.find_first_of(":\r\n ") != std::string::npos ||
            value.find_first_of("\r\n") != std::string::npos) {
            return refuse("invalid extra header '" + name + "'");
        }
    }
    target_ = *parsed;
    try {
        tlsContext_.emplace(tls::makeClientContext());
    } catch (const std::exception& e) {
        return refuse(std::string("TLS set-up: ") + e.what());
    }
    stream_.emplace(executor_, *tlsContext_);
    std::string peerError;
    if (!tls::expectPeerName(stream_->tlsHandle(), target_.host, peerError)) {
        return refuse(peerError);
    }
    stream_->setMaxMessageBytes(options_.maxMessageBytes);
    state_ = State::connecting;

    auto self = shared_from_this();
    asio::post(executor_, [self] { self->resolve(); });
    // The thread ends by itself once every operation has completed.
    ioThread_ = BackgroundThread("ws-io", [self](std::stop_token) { self->runIo(); });
    ioStarted_ = true;
    return true;
}

// Called at the end of each connect step: true when the connection ends here.
bool Session::stepFailed(error_code error, std::string_view step) {
    if (disposed_.load() || finished_) {
        finished_ = true;
        return true;  // ended on purpose; nothing more is reported
    }
    if (closeRequested_) {
        finish(kCloseAbnormal, {});  // closed before it opened: no error to report
        return true;
    }
    if (!error) {
        return false;
    }
    finish(kCloseAbnormal, std::string(step) + ": " + error.message());
    return true;
}

// Resolves on the I/O thread itself: the asynchronous resolver would keep a hidden
// thread of its own alive until the session is destroyed.
void Session::resolve() {
    error_code error;
    tcp::resolver::results_type results;
    if (!disposed_.load() && !finished_) {
        results = resolver_.resolve(target_.host, target_.port, error);
    }
    onResolve(error, std::move(results));
}

void Session::onResolve(error_code error, tcp::resolver::results_type results) {
    if (stepFailed(error, "resolve")) {
        return;
    }
    stream_->expiresAfter(options_.connectStepTimeout);
    stream_->asyncConnect(
        {results.begin(), results.end()},
        [self = shared_from_this()](error_code connectError) { self->onConnect(connectError); });
}

void Session::onConnect(error_code error) {
    if (stepFailed(error, "connect")) {
        return;
    }
    // Game messages are small and sent back to back: without this the second of two
    // waits for the server's delayed acknowledgement of the first (~40 ms).
    stream_->setNoDelay();
    stream_->expiresAfter(options_.connectStepTimeout);
    stream_->asyncTlsHandshake(
        [self = shared_from_this()](error_code tlsError) { self->onTlsHandshake(tlsError); });
}

void Session::onTlsHandshake(error_code error) {
    if (stepFailed(error, "TLS handshake")) {
        return;
    }
    // Every time-out is the TCP layer's or closeTimer_'s: the WebSocket layer's own timer
    // stays armed after a failed upgrade or close and would keep the I/O thread (and
    // whoever joins it) waiting on a dead peer. An open socket has none (the peer's
    // protocol has keep-alive probes of its own).
    stream_->setHandshakeTimeout(std::nullopt);
    stream_->expiresAfter(options_.connectStepTimeout);
    std::string protocols;
    for (const std::string& protocol : options_.subprotocols) {
        protocols += (protocols.empty() ? "" : ", ") + protocol;
    }
    HeaderList headers;
    if (!protocols.empty()) {
        headers.emplace_back("Sec-WebSocket-Protocol", protocols);
    }
    headers.insert(headers.end(), options_.extraHeaders.begin(), options_.extraHeaders.end());
    stream_->asyncHandshake(target_.hostHeader(), target_.target, std::move(headers),
                            [self = shared_from_this()](error_code upgradeError) {
                                if (!upgradeError) {
                                    std::lock_guard lock(self->infoMutex_);
                                    self->subprotocol_ = self->stream_->chosenSubprotocol();
                                }
                                self->onUpgrade(upgradeError);
                            });
}

void Session::onUpgrade(error_code error) {
    if (stepFailed(error, "WebSocket upgrade")) {
        return;
    }
    stream_->expiresNever();
    std::string chosen = subprotocol();
    if (!chosen.empty() && std::find(options_.subprotocols.begin(), options_.subprotocols.end(),
                                     chosen) == options_.subprotocols.end()) {
        finish(kCloseAbnormal, "WebSocket upgrade: the server chose subprotocol '" + chosen +
                                   "', which was not offered");
        return;
    }
    if (closeRequested_) {
        state_ = State::closing;
        emit(OpenEvent{});
        startClose(*closeRequested_);
    } else {
        state_ = State::open;
        emit(OpenEvent{});
    }
    readNext();
}

void Session::readNext() {
    stream_->asyncRead([self = shared_from_this()](error_code error, ReceivedMessage message) {
        self->onRead(error, message);
    });
}

void Session::onRead(error_code error, ReceivedMessage message) {
    if (disposed_.load() || finished_) {
        finished_ = true;
        return;
    }
    if (error == boost::beast::websocket::error::closed) {
        finish(stream_->peerCloseCode().value_or(kCloseNoStatus), {});
        return;
    }
    if (error) {
        finish(kCloseAbnormal, "read: " + error.message());
        return;
    }
    emit(Message{std::vector<std::uint8_t>(message.bytes.begin(), message.bytes.end()),
                 message.text});
    readNext();
}

// The caller's thread starts the write itself: with no write in flight the message
// leaves from here, without a hand-over to the I/O thread.
SendResult Session::send(Outgoing message) {
    if (state_.load() != State::open || disposed_.load()) {
        return SendResult::notOpen;
    }
    SerialGate::Entry entry(gate_);
    enqueue(std::move(message));
    return SendResult::queued;
}

void Session::enqueue(Outgoing message) {
    if (finished_ || disposed_.load() || closeRequested_ || state_.load() != State::open) {
        return;  // closed meanwhile: dropped without a report
    }
    writeQueue_.push_back(std::move(message));
    if (!writing_) {
        writeNext();
    }
}

void Session::writeNext() {
    if (finished_) {
        return;
    }
    if (writeQueue_.empty()) {
        if (closeRequested_ && !closeSent_) {
            startClose(*closeRequested_);
        }
        return;
    }
    writing_ = true;
    const Outgoing& next = writeQueue_.front();
    stream_->asyncWrite(next.data, next.isText,
                        [self = shared_from_this()](error_code error) { self->onWrite(error); });
}

void Session::onWrite(error_code error) {
    writing_ = false;
    if (disposed_.load() || finished_) {
        return;
    }
    if (error) {
        finish(kCloseAbnormal, "write: " + error.message());
        return;
    }
    writeQueue_.pop_front();
    writeNext();
}

void Session::close(int code) {
    // Closed or never opened: nothing runs the I/O any more, and nothing is to close.
    if (!opened_.load() || disposed_.load() || state_.load() == State::closed) {
        return;
    }
    asio::post(executor_, [weak = weak_from_this(), code] {
        auto self = weak.lock();
        if (!self || self->finished_ || self->closeRequested_) {
            return;
        }
        self->closeRequested_ = code;
        State current = self->state_.load();
        if (current == State::connecting) {
            self->abandon();  // the pending connect step fails and finishes the socket
        } else if (current == State::open) {
            self->state_ = State::closing;
            if (!self->writing_) {
                self->startClose(code);
            }
        }
    });
}

void Session::startClose(int code) {
    closeSent_ = true;
    // A peer that never answers the close is cut off: the socket is closed under the
    // pending steps, which then fail and finish.
    closeTimer_.expires_after(options_.closeTimeout);
    closeTimer_.async_wait([weak = weak_from_this()](error_code error) {
        auto self = weak.lock();
        if (!error && self && !self->finished_) {
            self->abandon();
        }
    });
    stream_->asyncClose(static_cast<std::uint16_t>(code),
                        [self = shared_from_this()](error_code error) { self->onClosed(error); });
}

void Session::onClosed(error_code error) {
    if (disposed_.load() || finished_) {
        return;
    }
    if (error) {
        finish(kCloseAbnormal, "close: " + error.message());
        return;
    }
    finish(stream_->peerCloseCode().value_or(*closeRequested_), {});
}

void Session::abandon() {
    resolver_.cancel();
    closeTimer_.cancel();
    if (stream_) {
        stream_->closeSocket();
    }
}

void Session::finish(int code, std::string error) {
    if (finished_) {
        return;
    }
    finished_ = true;
    state_ = State::closed;
    writeQueue_.clear();
    abandon();
    if (!error.empty()) {
        emit(ErrorEvent{std::move(error)});
    }
    emit(CloseEvent{code});
}

void Session::emit(Event event) {
    if (disposed_.load()) {
        return;
    }
    bool connectionEvent = !std::holds_alternative<Message>(event);
    if (connectionEvent && options_.connectionEvents == ConnectionEventThread::ioThread) {
        {
            std::lock_guard lock(eventMutex_);
            connectionEvents_.push_back(std::move(event));
        }
        ioParked_.notify_all();
        return;
    }
    queueForDeliveryLoop(std::move(event));
}

void Session::queueForDeliveryLoop(Event event) {
    bool loopInIo = false;
    {
        std::lock_guard lock(eventMutex_);
        eventQueue_.push_back(std::move(event));
        loopInIo = ioRunner_ != std::thread::id() && ioRunner_ != std::this_thread::get_id();
    }
    eventAdded_.notify_all();
    if (loopInIo) {
        asio::post(io_, [] {});  // the loop waits in the io_context, not on eventAdded_
    }
}

void Session::runIo() {
    while (io_.run_one() != 0) {
        raiseConnectionEvents();
        parkWhileLoopRunsIo();
    }
}

void Session::parkWhileLoopRunsIo() {
    // How often a parked I/O thread looks whether the loop is held in an event (the
    // connection's writes, answers to pings and time-outs then go on from here): soon
    // after it found the loop busy, less and less often while it finds it waiting, so
    // that an idle connection costs few wake-ups.
    constexpr std::chrono::milliseconds kFirstLook{20};
    constexpr std::chrono::milliseconds kLongestLook{1280};
    std::chrono::milliseconds interval = kFirstLook;
    std::unique_lock lock(eventMutex_);
    for (;;) {
        if (!connectionEvents_.empty() && !disposed_.load()) {
            lock.unlock();
            raiseConnectionEvents();
            lock.lock();
        } else if (ioRunner_ == std::thread::id() || (disposed_.load() && !loopInIo_)) {
            return;
        } else if (ioParked_.wait_for(lock, interval) == std::cv_status::timeout) {
            if (loopInIo_ || ioRunner_ == std::thread::id()) {
                interval = std::min(interval * 2, kLongestLook);
                continue;
            }
            interval = kFirstLook;
            lock.unlock();
            io_.poll();
            lock.lock();
        }
    }
}

void Session::raiseConnectionEvents() {
    for (;;) {
        Event event;
        {
            std::lock_guard lock(eventMutex_);
            if (connectionEvents_.empty() || disposed_.load()) {
                return;
            }
            event = std::move(connectionEvents_.front());
            connectionEvents_.pop_front();
        }
        bool last = std::holds_alternative<CloseEvent>(event);
        deliver(event);
        if (last) {
            queueForDeliveryLoop(EndOfEvents{});  // after the messages before the close
            return;
        }
    }
}

void Session::deliver(Event& event) {
    try {
        std::visit(
            [this](auto& e) {
                using Kind = std::decay_t<decltype(e)>;
                if constexpr (std::is_same_v<Kind, OpenEvent>) {
                    if (events_.onOpen) {
                        events_.onOpen();
                    }
                } else if constexpr (std::is_same_v<Kind, Message>) {
                    if (events_.onMessage) {
                        events_.onMessage(std::move(e));
                    }
                } else if constexpr (std::is_same_v<Kind, ErrorEvent>) {
                    if (events_.onError) {
                        events_.onError(e.text);
                    }
                } else if constexpr (std::is_same_v<Kind, CloseEvent>) {
                    if (events_.onClose) {
                        events_.onClose(e.code);
                    }
                }
            },
            event);
    } catch (const std::exception& e) {
        log::error("websocket: an event handler threw: {}", e.what());
    } catch (...) {
        log::error("websocket: an event handler threw");
    }
}

void Session::takeOverIo() {
    {
        std::lock_guard lock(eventMutex_);
        // Not before the first step: an io_context without work would stop for good.
        if (!ioStarted_.load() || disposed_.load() || ioRunner_ != std::thread::id()) {
            return;
        }
        ioRunner_ = std::this_thread::get_id();
    }
    asio::post(io_, [] {});  // the I/O thread leaves its wait and parks
}

void Session::handBackIo() {
    bool released = false;
    {
        std::lock_guard lock(eventMutex_);
        released = releaseIoLocked();
    }
    if (released) {
        ioParked_.notify_all();
    }
}

bool Session::releaseIoLocked() {
    if (ioRunner_ != std::this_thread::get_id()) {
        return false;
    }
    ioRunner_ = std::thread::id();
    loopInIo_ = false;  // also when the io_context threw out of the loop
    return true;
}

void Session::runDeliveryLoop() {
    takeOverIo();
    struct HandBack {
        Session& session;
        ~HandBack() { session.handBackIo(); }
    } handBack{*this};
    for (;;) {
        Event event;
        {
            std::unique_lock lock(eventMutex_);
            while (!disposed_.load() && eventQueue_.empty()) {
                if (ioRunner_ != std::this_thread::get_id()) {
                    eventAdded_.wait(lock);
                    continue;
                }
                loopInIo_ = true;
                lock.unlock();
                const std::size_t ran = io_.run_one();
                lock.lock();
                loopInIo_ = false;
                // Nothing left to run: the connection has ended.
                if (ran == 0 && releaseIoLocked()) {
                    ioParked_.notify_all();
                }
            }
            if (disposed_.load()) {
                return;
            }
            event = std::move(eventQueue_.front());
            eventQueue_.pop_front();
        }
        if (std::holds_alternative<EndOfEvents>(event)) {
            return;
        }
        bool last = std::holds_alternative<CloseEvent>(event);
        deliver(event);
        if (last) {
            return;
        }
    }
}

void Session::dispose() {
    if (disposed_.exchange(true)) {
        return;
    }
    {
        std::lock_guard lock(eventMutex_);
        eventQueue_.clear();
        connectionEvents_.clear();
        releaseIoLocked();  // from an event of the loop, which is out of the I/O
    }
    eventAdded_.notify_all();
    ioParked_.notify_all();
    state_ = State::closed;
    if (!opened_.load() || !ioThread_.joinable()) {
        return;
    }
    // Closing the socket makes every pending step complete at once; the I/O thread
    // then runs out of work and ends.
    asio::post(executor_, [self = shared_from_this()] {
        self->finished_ = true;
        self->writeQueue_.clear();
        self->abandon();
    });
    bool onIoThread = ioThread_.isCurrentThread();
    ioThread_.join();
    if (!onIoThread) {
        // The I/O thread may have ended before the post above: run what is left here so
        // that no handler (and the session it holds) stays behind in the io_context.
        io_.restart();
        io_.run();
    }
}

}  // namespace detail

WebSocketClient::WebSocketClient(std::string url, WebSocketOptions options, WebSocketEvents events)
    : session_(std::make_shared<detail::Session>(std::move(url), std::move(options),
                                                 std::move(events))) {}

WebSocketClient::~WebSocketClient() {
    session_->dispose();
}

bool WebSocketClient::open() {
    return session_->open();
}
std::string WebSocketClient::startError() const {
    return session_->startError();
}
State WebSocketClient::state() const {
    return session_->state();
}
std::string WebSocketClient::subprotocol() const {
    return session_->subprotocol();
}

SendResult WebSocketClient::sendText(std::string_view text) {
    return session_->send(
        detail::Outgoing{std::vector<std::uint8_t>(text.begin(), text.end()), true});
}

SendResult WebSocketClient::sendBinary(std::span<const std::uint8_t> bytes) {
    return session_->send(
        detail::Outgoing{std::vector<std::uint8_t>(bytes.begin(), bytes.end()), false});
}

void WebSocketClient::close(int code) {
    session_->close(code);
}

void WebSocketClient::runDeliveryLoop() {
    // A copy keeps the session alive should the owner destroy the client meanwhile.
    std::shared_ptr<detail::Session> session = session_;
    session->runDeliveryLoop();
}

void WebSocketClient::dispose() {
    session_->dispose();
}
bool WebSocketClient::isDisposed() const {
    return session_->isDisposed();
}
bool WebSocketClient::isIoThread() const {
    return session_->isIoThread();
}

void initialiseTlsLibrary() {
    OPENSSL_init_ssl(0, nullptr);
}

WebSocketFactory tlsWebSocketFactory() {
    return [](std::string url, WebSocketOptions options,
              WebSocketEvents events) -> std::unique_ptr<WebSocket> {
        return std::make_unique<WebSocketClient>(std::move(url), std::move(options),
                                                 std::move(events));
    };
}

}  // namespace platform::net::websocket
