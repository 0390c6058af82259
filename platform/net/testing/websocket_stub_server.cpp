/*
 * Runs a WebSocket server over TLS that echoes what it receives and records it for the test. Each
 * connection has a session that completes the TLS handshake, reads the upgrade request, picks a
 * subprotocol, accepts, sends an optional greeting and then reads in a loop. A text message
 * starting with "close:" makes the server close the connection with the code that follows.
 * Sessions write to one shared record under its mutex, and the test thread reads it or waits on
 * its condition variable.
 */
#include "platform/net/testing/websocket_stub_server.h"

#include <algorithm>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/websocket/error.hpp>
#include <boost/beast/websocket/rfc6455.hpp>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>
#include <sstream>

#include "platform/net/testing/detail/loopback_listener.h"
#include "platform/net/testing/host_name_check.h"
#include "platform/net/testing/loopback_url.h"
#include "platform/net/websocket/tls_websocket_stream.h"
#include "platform/net/websocket/websocket.h"

namespace platform::net::testing {

namespace asio = boost::asio;
namespace ws = boost::beast::websocket;
using boost::system::error_code;
using tcp = asio::ip::tcp;
using websocket::ReceivedMessage;
using websocket::TlsWebSocketStream;

namespace {

// Shared by all connections of one server, so the lists mix their messages in order of arrival.
struct Record {
    mutable std::mutex mutex;  // guards everything below; a leaf lock
    // Notified after a message, a close or an upgrade. Waiters test their own condition again on
    // each wake-up.
    mutable std::condition_variable changed;
    std::vector<WebSocketStubServer::Received> received;
    std::vector<int> closeCodes;
    std::string offered;
    std::string target;
    int upgrades = 0;
};

// Returns the first protocol in the client's order that the options accept, or an empty string for
// none. A forced protocol wins even if the client did not offer it. With "a, b" offered and b
// accepted, the list splits into "a" and " b", the space is trimmed and "b" is returned.
std::string chooseProtocol(const std::string& offered, const WebSocketStubOptions& options) {
    if (!options.forcedSubprotocol.empty()) {
        return options.forcedSubprotocol;
    }
    std::stringstream list(offered);
    std::string item;
    while (std::getline(list, item, ',')) {
        // An item made of spaces alone becomes empty here. The next line then computes npos + 1,
        // which wraps to 0, and erases nothing.
        item.erase(0, item.find_first_not_of(' '));
        item.erase(item.find_last_not_of(' ') + 1);
        if (std::find(options.acceptedSubprotocols.begin(), options.acceptedSubprotocols.end(),
                      item) != options.acceptedSubprotocols.end()) {
            return item;
        }
    }
    return {};
}

class StubSession : public std::enable_shared_from_this<StubSession> {
  public:
    StubSession(tcp::socket socket, asio::ssl::context& context,
                const WebSocketStubOptions& options, Record& record)
        : stream_(std::move(socket), context), options_(options), record_(record) {}

    void start() {
        stream_.asyncServerHandshake(
            std::chrono::seconds(10),
            [self = shared_from_this()](error_code error, websocket::UpgradeRequest request) {
                self->onRequest(error, std::move(request));
            });
    }

  private:
    void onRequest(error_code error, websocket::UpgradeRequest request) {
        // A failed handshake or a request that is no upgrade ends the session here, with nothing
        // recorded and no reply sent.
        if (error || !ws::is_upgrade(request)) {
            return;
        }
        std::string offered(request[boost::beast::http::field::sec_websocket_protocol]);
        std::string chosen = chooseProtocol(offered, options_);
        {
            // Recorded before the accept, so a test can see what was offered even if the upgrade
            // then fails. A later connection overwrites both values.
            std::lock_guard lock(record_.mutex);
            record_.offered = offered;
            record_.target = std::string(request.target());
        }
        stream_.setHandshakeTimeout(std::chrono::seconds(30));
        websocket::HeaderList headers;
        // Without a match the header is left out altogether, which tells the client that no
        // subprotocol was agreed.
        if (!chosen.empty()) {
            headers.emplace_back("Sec-WebSocket-Protocol", chosen);
        }
        stream_.asyncAccept(
            std::move(request), std::move(headers),
            [self = shared_from_this()](error_code acceptError) { self->onAccept(acceptError); });
    }

    void onAccept(error_code error) {
        if (error) {
            return;
        }
        {
            std::lock_guard lock(record_.mutex);
            ++record_.upgrades;
        }
        record_.changed.notify_all();
        // Queued before the first read, so the greeting precedes every echo.
        if (!options_.greeting.empty()) {
            queueWrite(true, options_.greeting);
        }
        read();
    }

    void read() {
        stream_.asyncRead([self = shared_from_this()](error_code error, ReceivedMessage message) {
            self->onRead(error, message);
        });
    }

    void onRead(error_code error, ReceivedMessage message) {
        // Reached when the client closes while a read is pending. After a "close:" command no read
        // is started, so that close adds nothing to closeCodes.
        if (error == ws::error::closed) {
            {
                std::lock_guard lock(record_.mutex);
                // A close frame may carry no code; kCloseNoStatus is stored then, so each such
                // close still adds one entry.
                record_.closeCodes.push_back(
                    stream_.peerCloseCode().value_or(websocket::kCloseNoStatus));
            }
            record_.changed.notify_all();
            return;
        }
        if (error) {
            return;
        }
        const bool isText = message.text;
        std::string data(message.bytes.begin(), message.bytes.end());
        {
            std::lock_guard lock(record_.mutex);
            record_.received.push_back({isText, data});
        }
        record_.changed.notify_all();
        if (isText && data.starts_with("close:")) {
            // The prefix is six characters long, so "close:1001" leaves "1001" and gives the code
            // 1001.
            closeCode_ = static_cast<std::uint16_t>(std::stoi(data.substr(6)));
            // With a write under way the close has to wait: writeNext() starts it once the queue
            // is empty, so echoes already queued go out first.
            if (!writing_) {
                startClose();
            }
            // No further read is started, so messages after the command are neither recorded nor
            // echoed.
            return;
        }
        queueWrite(isText, std::move(data));
        read();
    }

    // Keeps at most one write in flight. If one is running the message just waits in the queue,
    // and the completion handler picks it up, in order.
    void queueWrite(bool isText, std::string data) {
        writes_.push_back({isText, std::move(data)});
        if (!writing_) {
            writeNext();
        }
    }

    void writeNext() {
        if (writes_.empty()) {
            if (closeCode_) {
                startClose();
            }
            return;
        }
        writing_ = true;
        // The message stays at the front until its write completes. Adding to the back of a deque
        // does not move existing elements, so the bytes being sent stay in place.
        stream_.asyncWrite(websocket::bytesOf(writes_.front().second), writes_.front().first,
                           [self = shared_from_this()](error_code error) {
                               self->writing_ = false;
                               if (error) {
                                   return;
                               }
                               self->writes_.pop_front();
                               self->writeNext();
                           });
    }

    void startClose() {
        // The code is taken out before closing, so a later pass through writeNext() cannot start a
        // second close for it.
        std::uint16_t code = *closeCode_;
        closeCode_.reset();
        stream_.asyncClose(code, [self = shared_from_this()](error_code) {});
    }

    TlsWebSocketStream stream_;
    const WebSocketStubOptions& options_;
    Record& record_;
    // This queue and the two fields below have no lock. They rely on the session's handlers not
    // overlapping, which is why each socket comes on a strand of its own.
    std::deque<std::pair<bool, std::string>> writes_;
    bool writing_ = false;
    std::optional<std::uint16_t> closeCode_;
};

}  // namespace

struct WebSocketStubServer::Impl {
    Impl(const tls::CertificateAndKey& identity, WebSocketStubOptions o)
        : options(std::move(o)), listener(identity) {}

    // Declared before the listener: abandoned sessions, freed with it, still use them.
    WebSocketStubOptions options;
    Record record;
    detail::LoopbackListener listener;
};

WebSocketStubServer::WebSocketStubServer(tls::CertificateAndKey identity,
                                         WebSocketStubOptions options)
    : impl_(std::make_unique<Impl>(identity, std::move(options))) {
    impl_->listener.start("ws-stub", 2, [impl = impl_.get()](tcp::socket socket) {
        // The context pointer is not null here, because Impl always passes an identity to the
        // listener.
        std::make_shared<StubSession>(std::move(socket), *impl->listener.tlsContext(),
                                      impl->options, impl->record)
            ->start();
    });
}

WebSocketStubServer::~WebSocketStubServer() {
    stop();
}

void WebSocketStubServer::stop() {
    impl_->listener.stop();
}

std::uint16_t WebSocketStubServer::port() const {
    return impl_->listener.port();
}

std::string WebSocketStubServer::url(std::string_view target, std::string_view host) const {
    // The WebSocket client resolves names through the system; say so if this one will not.
    requireResolvable(host);
    return loopbackUrl("wss", host, impl_->listener.port(), target);
}

// Returns a copy made under the lock, so the caller can examine it while sessions go on recording.
std::vector<WebSocketStubServer::Received> WebSocketStubServer::received() const {
    std::lock_guard lock(impl_->record.mutex);
    return impl_->record.received;
}

bool WebSocketStubServer::waitForReceived(std::size_t count,
                                          std::chrono::milliseconds timeout) const {
    std::unique_lock lock(impl_->record.mutex);
    // Counts from the server's start, not from this call, so messages that have already arrived
    // satisfy it at once. False means the time ran out first.
    return impl_->record.changed.wait_for(lock, timeout,
                                          [&] { return impl_->record.received.size() >= count; });
}

// Satisfied by a recorded close from any connection, including one before the call.
bool WebSocketStubServer::waitForClientClose(std::chrono::milliseconds timeout) const {
    std::unique_lock lock(impl_->record.mutex);
    return impl_->record.changed.wait_for(lock, timeout,
                                          [&] { return !impl_->record.closeCodes.empty(); });
}

std::vector<int> WebSocketStubServer::clientCloseCodes() const {
    std::lock_guard lock(impl_->record.mutex);
    return impl_->record.closeCodes;
}

// The header value as the client sent it, empty before the first upgrade request or when that
// request offered none.
std::string WebSocketStubServer::lastOfferedSubprotocols() const {
    std::lock_guard lock(impl_->record.mutex);
    return impl_->record.offered;
}

std::string WebSocketStubServer::lastTarget() const {
    std::lock_guard lock(impl_->record.mutex);
    return impl_->record.target;
}

// Counts accepted upgrades, so connections that failed earlier are left out.
int WebSocketStubServer::upgradesAccepted() const {
    std::lock_guard lock(impl_->record.mutex);
    return impl_->record.upgrades;
}

}  // namespace platform::net::testing
