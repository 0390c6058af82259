#pragma once
// The server's record of one accepted connection: whom it counts against and its place
// under the connection caps. Every handler of the connection runs with the record
// current on its thread (see ContextExecutor), so code the connection reaches without
// a parameter for it, such as the messaging hub's directory, still knows who asks.

#include <string>

#include "backend/server/connection_gate.h"
#include "backend/server/peer_key.h"

namespace cloudd::server {

struct ConnectionContext {
    PeerKey peer;
    std::string peerText;      // "address:port", for the log
    bool peerLimited = false;  // the per-peer limits apply to this peer
    ConnectionGate::Ticket ticket;
};

// The connection whose handler is running on this thread; nullptr outside any.
const ConnectionContext* currentConnection();

// Makes `context` current on this thread while it lives (nests).
class ConnectionScope {
  public:
    explicit ConnectionScope(const ConnectionContext* context);
    ~ConnectionScope();
    ConnectionScope(const ConnectionScope&) = delete;
    ConnectionScope& operator=(const ConnectionScope&) = delete;

  private:
    const ConnectionContext* previous_;
};

}  // namespace cloudd::server
