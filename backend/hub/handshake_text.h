#pragma once
// The text messages of the messaging login, seen from the server: reading the client's
// answer to the challenge, and writing the verdict. Pure functions; the answer is
// untrusted input and is checked whole before any of it is used.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "backend/hub/directory.h"

namespace cloudd::hub {

// Longest answer read at all; a real one is well under 400 bytes.
inline constexpr std::size_t kMaxAnswerSize = 1024;

// "{" + userId + "#" + gguid + "},{" + proof + "}". The user id may itself contain '#'
// (the GUID never does), so the GUID starts after the last '#'.
struct ChallengeAnswer {
    std::string userId;  // non-empty
    std::string gguid;   // non-empty, no '#'
    std::string proof;   // 64 hex digits, upper-cased here
};

// std::nullopt unless `text` has exactly that form.
std::optional<ChallengeAnswer> parseChallengeAnswer(std::string_view text);

// "+<status>/<ssn>/<srv>/<poid>/<token>": field 0 the account status with its sign,
// field 1 the session id, fields 2 and 3 the server number and the player id (for
// diagnostics; the client does not use them), field 4 the 32-hex-digit access token.
// std::nullopt when the session's values cannot be written in that form (a session id
// with '/', a space or a control character, a token that is not 32 hex digits).
std::optional<std::string> formatAcceptance(std::int32_t status, const SessionRecord& session,
                                            std::uint32_t poid);

// The refusal: the denial code in decimal, a space, and a short reason in English.
std::string formatDenial(std::int32_t code, std::string_view reason);

}  // namespace cloudd::hub
