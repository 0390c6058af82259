/*
 * Accepts connections one at a time, spreads them over the worker contexts in turn and starts an
 * HttpSession for each one admitted. onAccept() sorts the outcomes: it goes on at once, pauses on
 * the retry timer, or hands the socket to admit(), which asks the gate before building the
 * connection's context. A spare descriptor is kept open so that a connection can still be taken
 * and refused when descriptors run out. Refusals are counted by cause and logged at a limited
 * rate.
 */
#include "backend/server/listener.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <boost/asio/post.hpp>
#include <stdexcept>

#include "backend/server/context_executor.h"
#include "platform/log/log.h"

namespace cloudd::server {

namespace asio = boost::asio;
using asio::ip::tcp;

namespace {

constexpr auto kRefusalLogInterval = std::chrono::seconds(10);

int openReserve() {
    return ::open("/dev/null", O_RDONLY | O_CLOEXEC);
}

// A refused connection ends with a reset: no lingering state on either side.
void closeAtOnce(int fd) {
    // Lingering switched on with a time of zero makes close() drop unsent data and send the reset.
    const linger abort{1, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &abort, sizeof abort);
    ::close(fd);
}

std::string endpointText(const tcp::endpoint& endpoint) {
    const std::string host = endpoint.address().to_string();
    return (endpoint.address().is_v6() ? "[" + host + "]" : host) + ":" +
           std::to_string(endpoint.port());
}

bool outOfDescriptors(const boost::system::error_code& ec) {
    // The first is this process's own limit (EMFILE), the second the whole system's (ENFILE).
    return ec == asio::error::no_descriptors ||
           ec == boost::system::errc::too_many_files_open_in_system;
}

}  // namespace

tcp::acceptor Listener::bind(asio::io_context& context, const tcp::endpoint& endpoint) {
    tcp::acceptor acceptor(context);
    try {
        acceptor.open(endpoint.protocol());
        // Has to come before bind(), so that a restart can take the port while old connections
        // linger in TIME_WAIT.
        acceptor.set_option(asio::socket_base::reuse_address(true));
        acceptor.bind(endpoint);
        acceptor.listen(asio::socket_base::max_listen_connections);
        // The reserve path accepts by hand, which must never block the thread.
        acceptor.native_non_blocking(true);
    } catch (const boost::system::system_error& e) {
        throw std::runtime_error("cannot listen on " + endpointText(endpoint) + ": " +
                                 e.code().message() +
                                 " (--listen 127.0.0.1:0 listens on a free port)");
    }
    return acceptor;
}

// retry_ takes its executor from acceptor_, which must therefore be initialised first; accept and
// retry handlers then run on the same executor.
Listener::Listener(tcp::acceptor acceptor, std::vector<asio::io_context*> workers,
                   asio::ssl::context& tls, HttpShared& shared, ConnectionGate& gate)
    : acceptor_(std::move(acceptor)),
      retry_(acceptor_.get_executor()),
      workers_(std::move(workers)),
      tls_(tls),
      shared_(shared),
      gate_(gate),
      reserve_(openReserve()) {}

Listener::~Listener() {
    if (reserve_ >= 0) {
        ::close(reserve_);
    }
}

tcp::endpoint Listener::endpoint() const {
    return acceptor_.local_endpoint();
}

void Listener::start() {
    accept();
}

void Listener::stop() {
    // Posted so that the acceptor and timer are touched on their own executor, whichever thread
    // calls; the captured pointer keeps the listener alive until then.
    asio::post(acceptor_.get_executor(), [self = shared_from_this()] {
        boost::system::error_code ignored;
        self->acceptor_.close(ignored);
        self->retry_.cancel();
    });
}

void Listener::accept() {
    accepting_ = workers_[next_];
    // With three workers next_ goes 0, 1, 2, 0. The list must not be empty, or the remainder would
    // divide by zero.
    next_ = (next_ + 1) % workers_.size();
    acceptor_.async_accept(
        *accepting_, [self = shared_from_this()](boost::system::error_code ec, tcp::socket s) {
            self->onAccept(ec, std::move(s));
        });
}

void Listener::acceptAfter(std::chrono::milliseconds pause) {
    retry_.expires_after(pause);
    retry_.async_wait([self = shared_from_this()](boost::system::error_code e) {
        if (!e) {
            self->accept();
        }
    });
}

void Listener::onAccept(boost::system::error_code ec, tcp::socket socket) {
    // The second test covers a result, or a retry whose timer had already fired, that was queued
    // when stop() closed the acceptor: the error then need not be operation_aborted.
    if (ec == asio::error::operation_aborted || !acceptor_.is_open()) {
        return;
    }
    if (outOfDescriptors(ec)) {
        // Waiting would leave the connection in the backlog and its client hanging, and
        // retrying at once would spin: take it with the reserve and close it. When none
        // was waiting, the shortage is elsewhere; pause briefly (the others are served).
        if (refuseWithReserve()) {
            return accept();
        }
        return acceptAfter(std::chrono::milliseconds(20));
    }
    if (ec == asio::error::connection_aborted) {
        // The client gave up while still in the backlog, which is no fault of the listener, so
        // there is neither a pause nor a log line.
        return accept();
    }
    if (ec) {
        platform::log::warning("listener: accept failed: {}", ec.message());
        return acceptAfter(std::chrono::milliseconds(100));
    }
    admit(std::move(socket), *accepting_);
    accept();
}

bool Listener::refuseWithReserve() {
    // Giving up the reserve frees one descriptor for accept4(), which then takes the waiting
    // connection. If the reserve was lost earlier the call is still tried, as others may have
    // closed theirs.
    if (reserve_ >= 0) {
        ::close(reserve_);
        reserve_ = -1;
    }
    const int fd = ::accept4(acceptor_.native_handle(), nullptr, nullptr, SOCK_CLOEXEC);
    const bool taken = fd >= 0;
    if (taken) {
        closeAtOnce(fd);
        ++refusedDescriptors_;
        noteRefusal(ConnectionGate::Refusal::none, {});
    }
    reserve_ = openReserve();
    // Both are needed to go on at once; without a regained reserve the caller pauses instead of
    // spinning.
    return taken && reserve_ >= 0;
}

void Listener::admit(tcp::socket socket, asio::io_context& worker) {
    boost::system::error_code ec;
    const tcp::endpoint remote = socket.remote_endpoint(ec);
    if (ec) {
        return;  // already gone
    }
    const PeerKey peer = peerKeyOf(remote.address());
    ConnectionGate::Admission admission = gate_.admit(peer);
    if (!admission.ticket) {
        // release() takes the descriptor out of the socket object, whose destructor would
        // otherwise close it a second time.
        closeAtOnce(socket.release(ec));
        if (admission.refusal == ConnectionGate::Refusal::total) {
            ++refusedTotal_;
        } else {
            ++refusedPerPeer_;
        }
        noteRefusal(admission.refusal, peer.text());
        return;
    }
    // The ticket moves into the context, so the admission lasts as long as something holds that
    // context.
    auto context = std::make_shared<ConnectionContext>(ConnectionContext{
        peer, endpointText(remote), gate_.limitsPeer(peer), std::move(*admission.ticket)});
    const tcp protocol = remote.protocol();
    // The same descriptor, now with the executor that carries the connection's context.
    tcp::socket tagged(asio::any_io_executor(ContextExecutor(worker.get_executor(), context)));
    tagged.assign(protocol, socket.release(ec), ec);
    if (ec) {
        platform::log::warning("listener: connection {} dropped: {}", context->peerText,
                               ec.message());
        return;
    }
    // Replies are small writes behind the TLS session tickets: with Nagle's algorithm the
    // first reply on a connection waits for the client's delayed acknowledgement (~40 ms).
    tagged.set_option(tcp::no_delay(true), ec);
    // Not fatal: the connection works without the option, only with slower replies.
    if (ec) {
        platform::log::warning("listener: connection {}: TCP_NODELAY not set: {}",
                               context->peerText, ec.message());
    }
    // No reference is kept here: the handshake handler started by run() holds the session from now
    // on.
    std::make_shared<HttpSession>(std::move(tagged), std::move(context), tls_, shared_)->run();
}

void Listener::noteRefusal(ConnectionGate::Refusal why, const std::string& peer) {
    const auto now = std::chrono::steady_clock::now();
    // One interval covers all causes, so a refusal for one can silence another. The counters were
    // raised before this call, so the next line logged includes the silent ones.
    if (now - lastRefusalLog_ < kRefusalLogInterval) {
        return;
    }
    lastRefusalLog_ = now;
    const char* reason = why == ConnectionGate::Refusal::total     ? "over the connection limit"
                         : why == ConnectionGate::Refusal::perPeer ? "over the per-peer limit"
                                                                   : "out of descriptors";
    platform::log::warning(
        "listener: connection{}{} refused: {} ({} open; refused so far: {} over the limit "
        "of {}, {} over the per-peer limit of {}, {} out of descriptors)",
        peer.empty() ? "" : " from ", peer, reason, gate_.open(), refusedTotal_,
        gate_.limits().total, refusedPerPeer_, gate_.limits().perPeer, refusedDescriptors_);
}

}  // namespace cloudd::server
