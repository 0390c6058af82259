#include "backend/server/store_directory.h"

#include "platform/log/log.h"

namespace cloudd::server {

StoreDirectory::StoreDirectory(store::Store& store, std::uint32_t serverNumber)
    : store_(store), serverNumber_(serverNumber) {}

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
    try {
        auto account = store_.findAccount(gameId, userId);
        if (!account)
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
        if (!account || !account->active)
            return std::nullopt;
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
        return account && store_.isSceneMember(gameId, channel, account->id);
    } catch (const std::exception& e) {
        platform::log::error("directory: membership look-up failed: {}", e.what());
        return false;
    }
}

}  // namespace cloudd::server
