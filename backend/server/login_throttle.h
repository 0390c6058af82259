#pragma once
// Backs off failed messaging logins per account and per peer. The hub checks the proof
// itself and calls the directory only to look the account up and, once the proof
// holds, to open the session; so every look-up counts as a failure for the account and
// for the peer, and the session it leads to takes that back. An account or a peer that
// is backing off is refused before its proof is looked at, whatever the password, so
// guessing on gains nothing; a successful login clears its account's failures.
// Loopback peers count only when the connection limits say so (ConnectionLimits).
//
// Threads: any thread (the hub's I/O threads); the tables lock themselves.

#include <chrono>
#include <cstdint>

#include "backend/server/backoff_table.h"
#include "backend/server/connection_context.h"

namespace cloudd::server {

class LoginThrottle {
  public:
    LoginThrottle(BackoffPolicy perAccount, BackoffPolicy perPeer);

    // How long the peer of `connection` must still wait; zero when it may log in, or
    // when it is unknown (nullptr) or not limited.
    std::chrono::milliseconds peerWait(const ConnectionContext* connection);
    // A login of a user id that names no account failed.
    void unknownAccount(const ConnectionContext* connection);
    // A login of account `poid` of game `gameId` reaches its proof: counted as failed
    // until succeeded() says otherwise. False when the account is backing off: refuse.
    bool beginAttempt(const ConnectionContext* connection, std::int64_t gameId, std::uint32_t poid);
    // The proof of a login begun with beginAttempt() held.
    void succeeded(const ConnectionContext* connection, std::int64_t gameId, std::uint32_t poid);

  private:
    void strikePeer(const ConnectionContext& connection, BackoffTable::Clock::time_point now);
    static bool limited(const ConnectionContext* connection);

    BackoffTable accounts_;
    BackoffTable peers_;
};

}  // namespace cloudd::server
