#pragma once
// What the messaging hub needs from the backend's storage. The store implements it;
// tests substitute an in-memory one.
//
// Threads: the hub calls these from its I/O threads, several connections at once, so
// an implementation must be thread-safe. Calls block the calling I/O thread: keep
// them to quick local look-ups (one indexed query each).
//
// Secrets: the verifier is password-equivalent for the messaging login (whoever holds
// it can answer any challenge). Store it like a password hash, never log it, never
// hand it out through the web API.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace cloudd::hub {

// A game known to the backend.
struct GameRecord {
    std::int64_t gameId = 0;                // the store's key; scopes all routing
    std::vector<std::uint8_t> certificate;  // the game's certificate, 128 bytes
};

// A player account of one game.
struct AccountRecord {
    std::uint32_t poid = 0;  // player id = the player's private channel; never 0
    // The login verifier: 64 lower-case hex digits,
    //   SHA-256-hex( SHA-256-hex( userId + password ) )
    // with userId the normalised user id (lower-cased, spaces, line feeds and carriage
    // returns removed) and both hashes taken over UTF-8 bytes and written in lower-case
    // hex. `passwordVerifier()` in backend/hub/proof.h computes it; the store keeps this
    // value at registration and never the password.
    std::string verifier;
    // Sent as field 0 of the login verdict: 0 for a plain account, 1 for an upgraded
    // one (the client sets the same value after an upgrade). Must not be negative.
    std::int32_t status = 0;
    bool active = true;  // false: the account may not log in (denial code accountDisabled)
};

// The session a successful login opens. The web API later checks requests against it.
struct SessionRecord {
    std::uint32_t srv = 0;  // the messaging server number the locator names
    // Session id, sent as field 1 of the verdict and by the client as `ssn` on every web
    // API call. Printable ASCII without '/', space or control characters, 1..64 long.
    std::string ssn;
    // 32 hex digits, field 4 of the verdict. The client splits it into ak1..ak4 (8 each):
    // it sends ak1 + ak2 + two random 16-digit keys of its own as `ak` (so only the
    // first 16 digits of `ak` can be checked), and mixes ak3 and octal(ak4) into the
    // attribute-write check value. A secret: never logged.
    std::string accessToken;
};

class Directory {
  public:
    virtual ~Directory() = default;

    // The game whose GUID is `gguid`, exactly as the client sent it (36 characters with
    // dashes as configured); std::nullopt when unknown.
    virtual std::optional<GameRecord> findGame(std::string_view gguid) = 0;

    // The account of game `gameId` whose normalised user id is `userId`.
    virtual std::optional<AccountRecord> findAccount(std::int64_t gameId,
                                                     std::string_view userId) = 0;

    // Opens a new session for a player who just proved the password. std::nullopt when
    // the store cannot (the login is then denied with serviceUnavailable).
    virtual std::optional<SessionRecord> openSession(std::int64_t gameId, std::uint32_t poid) = 0;

    // Whether player `poid` of game `gameId` may join channel `channel`, which is not
    // the player's own private channel (that one is always allowed by the hub): true
    // for a scene channel the player has entered through the web API.
    virtual bool mayJoinChannel(std::int64_t gameId, std::uint32_t poid, std::uint32_t channel) = 0;

    // The messaging connection of this session ended. The store may end the session or
    // keep it for web API use; the default keeps it.
    virtual void connectionEnded(std::int64_t gameId, std::uint32_t poid, std::string_view ssn) {
        (void)gameId;
        (void)poid;
        (void)ssn;
    }
};

}  // namespace cloudd::hub
