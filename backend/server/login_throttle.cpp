/*
 * Charges a login before its outcome is known, in two back-off tables: one keyed by game and
 * player number, the other by the peer's text form. beginAttempt() strikes both and succeeded()
 * takes that back, so an attempt that ends in any other way stays counted without a further call.
 * The peer table is touched only for connections that limited() accepts; the account table applies
 * whatever the connection.
 */
#include "backend/server/login_throttle.h"

#include <fmt/format.h>

#include "platform/log/log.h"

namespace cloudd::server {

namespace {

std::string accountKey(std::int64_t gameId, std::uint32_t poid) {
    return fmt::format("{}/{}", gameId, poid);
}

double seconds(std::chrono::milliseconds delay) {
    return static_cast<double>(delay.count()) / 1000.0;
}

}  // namespace

LoginThrottle::LoginThrottle(BackoffPolicy perAccount, BackoffPolicy perPeer)
    : accounts_(perAccount), peers_(perPeer) {}

bool LoginThrottle::limited(const ConnectionContext* connection) {
    return connection != nullptr && connection->peerLimited;
}

std::chrono::milliseconds LoginThrottle::peerWait(const ConnectionContext* connection) {
    if (!limited(connection)) {
        return std::chrono::milliseconds{0};
    }
    return peers_.waitFor(connection->peer.text(), BackoffTable::Clock::now());
}

void LoginThrottle::strikePeer(const ConnectionContext& connection,
                               BackoffTable::Clock::time_point now) {
    // A zero delay means the peer is still within its free strikes, so the log stays quiet until a
    // wait is imposed.
    const BackoffTable::Strike strike = peers_.strike(connection.peer.text(), now);
    if (strike.delay.count() > 0) {
        platform::log::warning("login: peer {}: {} logins without success; the next waits {:.1f} s",
                               connection.peer.text(), strike.strikes, seconds(strike.delay));
    }
}

void LoginThrottle::unknownAccount(const ConnectionContext* connection) {
    if (limited(connection)) {
        strikePeer(*connection, BackoffTable::Clock::now());
    }
}

bool LoginThrottle::beginAttempt(const ConnectionContext* connection, std::int64_t gameId,
                                 std::uint32_t poid) {
    const auto now = BackoffTable::Clock::now();
    const std::string key = accountKey(gameId, poid);
    // The peer is struck before the account is looked at, so attempts on an account that is
    // already backing off still count against it.
    if (limited(connection)) {
        strikePeer(*connection, now);
    }
    // Returning before the strike keeps refused attempts from lengthening the account's own wait.
    if (accounts_.waitFor(key, now).count() > 0) {
        return false;
    }
    const BackoffTable::Strike strike = accounts_.strike(key, now);
    if (strike.delay.count() > 0) {
        platform::log::warning(
            "login: player {} of game {}: {} logins without success; the next waits {:.1f} s", poid,
            gameId, strike.strikes, seconds(strike.delay));
    }
    return true;
}

void LoginThrottle::succeeded(const ConnectionContext* connection, std::int64_t gameId,
                              std::uint32_t poid) {
    accounts_.forget(accountKey(gameId, poid));
    if (limited(connection)) {
        // One strike back, not a clean slate: a peer with one working account cannot wipe out its
        // failures on others.
        peers_.forgiveOne(connection->peer.text());
    }
}

}  // namespace cloudd::server
