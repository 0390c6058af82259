#pragma once
// The messaging hub of cloudd: takes over WebSocket upgrades of the "vant"
// subprotocol, runs the challenge-response login against the Directory, then routes
// private, scene and close-time messages between the logged-in connections and keeps
// them alive with keep-alive and delay probes.
//
// Threads: the hub runs on the executors of the streams it is given; it creates no
// threads. Give every accepted socket a strand executor (net::make_strand(ioc)) when
// the io_context runs on more than one thread. accept(), shutdown() and counters() may
// be called from any thread.
//
// Lifetime: the hub's shared state lives until the last connection has ended, so the
// Hub object itself may be destroyed at any time; destroying it does not close the
// connections (call shutdown() first for an orderly end).

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>

#include "backend/hub/directory.h"
#include "platform/net/websocket/tls_websocket_stream.h"

namespace cloudd::hub {

using TlsStream = platform::net::websocket::TlsStream;
using UpgradeRequest = platform::net::websocket::UpgradeRequest;
using platform::net::websocket::TlsWebSocketStream;

// Login denial codes: the first word of a refused verdict. The client reports the
// absolute value as its login completion code (111 ... 115).
enum class DenialCode : std::int32_t {
    malformedAnswer = -111,     // the answer is not "{user#gguid},{64 hex digits}"
    unknownGame = -112,         // no game has that GUID
    badCredentials = -113,      // unknown user id or a proof that does not match
    accountDisabled = -114,     // the account exists but may not log in
    serviceUnavailable = -115,  // the store could not open a session
};

struct HubConfig {
    // A keep-alive probe (command 128) goes out this often after the login; a
    // connection that leaves `missedAnswerLimit` probes in a row unanswered (no
    // command 129 in between) is closed. Zero: no probes.
    std::chrono::milliseconds keepAliveInterval{15000};
    int missedAnswerLimit = 3;
    // A delay probe (command 136) goes out this often after the login; zero: never.
    std::chrono::milliseconds delayProbeInterval{30000};
    // Bound on each login step: the WebSocket upgrade, and the answer to the challenge.
    std::chrono::milliseconds handshakeStepTimeout{10000};
    // Bound on the closing handshake before the socket is simply dropped.
    std::chrono::milliseconds closeTimeout{3000};
    // A connection that sent this many malformed packets is closed.
    int garbageLimit = 16;
    // A message of more frames than this closes the connection: a message of endless
    // empty fragments would otherwise never end, and no size limit sees it.
    std::size_t maxFragmentsPerMessage = 1024;
    // Close-time messages kept per connection (one per target); more are dropped.
    std::size_t maxCloseTimeMessages = 256;
    // Packets waiting to be written to one connection; a consumer that falls further
    // behind is closed rather than let the queue grow without bound.
    std::size_t maxQueuedPackets = 4096;
    // The time stamp of delay probes: 100-ns ticks since 0001-01-01 on the local
    // clock. Empty: the process's local clock (platform/clock).
    std::function<std::int64_t()> localTicks;
};

// A snapshot of the hub's counters since it was made.
struct HubCounters {
    std::uint64_t acceptedLogins = 0;
    std::uint64_t deniedLogins = 0;
    std::uint64_t droppedPackets = 0;        // malformed, oversized or of an unknown command
    std::uint64_t refusedPackets = 0;        // well-formed but not allowed (non-member sender, ...)
    std::uint64_t relayedPackets = 0;        // channel messages queued for a recipient
    std::uint64_t closedForGarbage = 0;      // malformed packets, oversized or endless messages
    std::uint64_t closedForSilence = 0;      // missed keep-alive answers
    std::uint64_t closedAsSlowConsumer = 0;  // write queue over maxQueuedPackets
    std::uint64_t openConnections = 0;       // accepted and not yet ended
};

namespace detail {
class HubState;
}

class Hub {
  public:
    explicit Hub(std::shared_ptr<Directory> directory, HubConfig config = {});
    ~Hub();
    Hub(const Hub&) = delete;
    Hub& operator=(const Hub&) = delete;

    // True when `request` is meant for the hub: a WebSocket upgrade whose target is "/".
    static bool wantsRequest(const UpgradeRequest& request);

    // Takes over `stream`, on which the TLS handshake is done and `request` (a WebSocket
    // upgrade, see wantsRequest) was read. Completes the upgrade with the subprotocol
    // "vant" (a request that does not offer it is answered 400 and closed) and runs
    // the connection until it ends. After shutdown() the stream is closed at once.
    void accept(TlsStream stream, UpgradeRequest request);
    // The same for a stream whose TLS handshake is done and whose request was read.
    void accept(TlsWebSocketStream stream, UpgradeRequest request);

    // Ends every connection: first the close-time messages of all connections are
    // delivered to the others, then every connection is closed. `onAllClosed` (may be
    // empty) runs once, on one of the streams' executors or on the calling thread when
    // nothing is open, after the last connection has ended.
    void shutdown(std::function<void()> onAllClosed = {});

    HubCounters counters() const;

  private:
    std::shared_ptr<detail::HubState> state_;
};

}  // namespace cloudd::hub
