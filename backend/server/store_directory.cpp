/*
 * Answers the hub from store look-ups and turns a thrown std::exception into a logged error and a
 * refusal. A login passes through findAccount(), which asks the throttle before and after the
 * look-up, then openSession(), which reports the success to the throttle and creates the session.
 * Both take the peer from currentConnection(), so they depend on being called while that
 * connection is being handled.
 */
#include "backend/server/store_directory.h"

#include "platform/log/log.h"

namespace cloudd::server {

StoreDirectory::StoreDirectory(store::Store& store, std::uint32_t serverNumber,
                               std::shared_ptr<LoginThrottle> throttle)
    : store_(store), serverNumber_(serverNumber), throttle_(std::move(throttle)) {}

std::optional<hub::GameRecord> StoreDirectory::findGame(std::string_view gguid) {
    try {
        auto game = store_.findGame(gguid);
        if (!game)
            return std::nullopt;
        return hub::GameRecord{game->id, game->certificate};
    } catch (const std::exception& e) {
        platform::log::error("directory: game look-up failed: {}", e.what());
        return std::nullopt;
    }
}

std::optional<hub::AccountRecord> StoreDirectory::findAccount(std::int64_t gameId,
                                                              std::string_view userId) {
    // The hub calls this from the handler of the connection that logs in.
    const ConnectionContext* connection = currentConnection();
    // Refused before the store is asked, so a waiting peer gets the same answer for a known and an
    // unknown user id.
    if (throttle_ && throttle_->peerWait(connection).count() > 0)
        return std::nullopt;
    try {
        auto account = store_.findAccount(gameId, userId);
        if (!account) {
            // There is no poid to count this attempt under, so the throttle gets the connection
            // alone.
            if (throttle_)
                throttle_->unknownAccount(connection);
            return std::nullopt;
        }
        // Asked before the record is built: on false the verifier stays here and the hub sees an
        // unknown account.
        if (throttle_ && !throttle_->beginAttempt(connection, gameId, account->poid))
            return std::nullopt;
        // Field 0 of the verdict: 0 for a generated account, 1 for a full one (the
        // client sets 1 itself after an upgrade).
        return hub::AccountRecord{account->poid, account->verifier, account->quick ? 0 : 1,
                                  account->active};
    } catch (const std::exception& e) {
        platform::log::error("directory: account look-up failed: {}", e.what());
        return std::nullopt;
    }
}

std::optional<hub::SessionRecord> StoreDirectory::openSession(std::int64_t gameId,
                                                              std::uint32_t poid) {
    try {
        auto account = store_.findAccountByPoid(gameId, poid);
        // Looked up afresh, since the account may have been deactivated after findAccount() passed
        // its `active` flag on.
        if (!account || !account->active)
            return std::nullopt;
        // Only a login whose proof held gets here.
        if (throttle_)
            throttle_->succeeded(currentConnection(), gameId, poid);
        store::Session session = store_.openSession(gameId, account->id, serverNumber_);
        return hub::SessionRecord{session.srv, session.ssn, session.accessToken};
    } catch (const std::exception& e) {
        platform::log::error("directory: opening a session failed: {}", e.what());
        return std::nullopt;
    }
}

bool StoreDirectory::mayJoinChannel(std::int64_t gameId, std::uint32_t poid,
                                    std::uint32_t channel) {
    try {
        auto account = store_.findAccountByPoid(gameId, poid);
        // Membership is kept by account id, not poid, hence the look-up first; an unknown poid
        // gives false.
        return account && store_.isSceneMember(gameId, channel, account->id);
    } catch (const std::exception& e) {
        platform::log::error("directory: membership look-up failed: {}", e.what());
        return false;
    }
}

}  // namespace cloudd::server
