/*
 * Answers the hub's lookups from maps that a test fills, and records the sessions whose
 * connections have ended. Setup methods and overrides take the same mutex, so a test may change
 * the data while the hub is serving. Results are returned as copies, so no reference to guarded
 * data outlives the lock.
 */
#pragma once
// An in-memory Directory for the hub's tests. Thread-safe: the hub calls it from its
// I/O threads while the test thread sets it up and inspects it.

#include <map>
#include <mutex>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "backend/hub/directory.h"
#include "backend/hub/proof.h"

namespace cloudd::hub::testing {

class FakeDirectory final : public Directory {
  public:
    void addGame(const std::string& gguid, std::int64_t gameId,
                 std::vector<std::uint8_t> certificate) {
        const std::lock_guard lock(mutex_);
        games_[gguid] = GameRecord{gameId, std::move(certificate)};
    }
    // Keeps the derived verifier rather than the password, which is what the hub's proof check
    // needs. An existing account with the same game and user id is replaced.
    void addAccount(std::int64_t gameId, const std::string& userId, const std::string& password,
                    std::uint32_t poid, std::int32_t status = 0, bool active = true) {
        const std::lock_guard lock(mutex_);
        accounts_[{gameId, userId}] =
            AccountRecord{poid, passwordVerifier(userId, password), status, active};
    }
    void addSceneMember(std::int64_t gameId, std::uint32_t poid, std::uint32_t scene) {
        const std::lock_guard lock(mutex_);
        members_.insert({gameId, poid, scene});
    }
    // Games and accounts are still found while this is set, so a login with a correct proof gets
    // as far as opening its session and fails there.
    void failSessions(bool fail) {
        const std::lock_guard lock(mutex_);
        failSessions_ = fail;
    }
    std::vector<std::string> endedSessions() const {
        const std::lock_guard lock(mutex_);
        return ended_;
    }

    std::optional<GameRecord> findGame(std::string_view gguid) override {
        const std::lock_guard lock(mutex_);
        // The map compares std::string keys only, so the view has to be copied for the lookup.
        const auto found = games_.find(std::string(gguid));
        return found == games_.end() ? std::nullopt : std::optional(found->second);
    }
    std::optional<AccountRecord> findAccount(std::int64_t gameId,
                                             std::string_view userId) override {
        const std::lock_guard lock(mutex_);
        const auto found = accounts_.find({gameId, std::string(userId)});
        return found == accounts_.end() ? std::nullopt : std::optional(found->second);
    }
    std::optional<SessionRecord> openSession(std::int64_t gameId, std::uint32_t poid) override {
        const std::lock_guard lock(mutex_);
        if (failSessions_) {
            return std::nullopt;
        }
        // One count for all games and players, raised only on success: the first session, for
        // player 1001 of game 1, is "S1-1001-1", and the tests compare against that text.
        ++sessions_;
        SessionRecord session;
        session.srv = 7;
        session.ssn = "S" + std::to_string(gameId) + "-" + std::to_string(poid) + "-" +
                      std::to_string(sessions_);
        session.accessToken = "0123456789abcdef0123456789abcdef";
        return session;
    }
    // Knows only the scenes added by a test. A player's own channel is not among them, yet the hub
    // tests expect it to be joinable.
    bool mayJoinChannel(std::int64_t gameId, std::uint32_t poid, std::uint32_t channel) override {
        const std::lock_guard lock(mutex_);
        return members_.contains({gameId, poid, channel});
    }
    void connectionEnded(std::int64_t, std::uint32_t, std::string_view ssn) override {
        const std::lock_guard lock(mutex_);
        ended_.emplace_back(ssn);
    }

  private:
    mutable std::mutex mutex_;  // guards every member below; a leaf lock
    std::map<std::string, GameRecord> games_;
    std::map<std::tuple<std::int64_t, std::string>, AccountRecord> accounts_;
    std::set<std::tuple<std::int64_t, std::uint32_t, std::uint32_t>> members_;
    bool failSessions_ = false;
    int sessions_ = 0;
    std::vector<std::string> ended_;
};

}  // namespace cloudd::hub::testing
