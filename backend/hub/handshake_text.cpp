/*
 * Reads the client's challenge answer by working back from its fixed-length tail, and writes the
 * verdict sent in return. Parsing and acceptance yield nullopt for values that break the format;
 * formatDenial() inserts its reason unchecked.
 */
#include "backend/hub/handshake_text.h"

#include <fmt/format.h>

#include <algorithm>
#include <cctype>

namespace cloudd::hub {

namespace {

bool isHexDigit(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// True for empty text, so callers check the length themselves.
bool allHex(std::string_view text) {
    return std::all_of(text.begin(), text.end(), isHexDigit);
}

// A session id goes between '/' separators inside the verdict's first word.
bool fitsVerdictField(std::string_view text) {
    return !text.empty() && text.size() <= 64 && std::all_of(text.begin(), text.end(), [](char c) {
        const auto u = static_cast<unsigned char>(c);
        return u > 0x20 && u < 0x7f && c != '/';
    });
}

}  // namespace

std::optional<ChallengeAnswer> parseChallengeAnswer(std::string_view text) {
    constexpr std::string_view middle = "},{";
    constexpr std::size_t proofLength = 64;
    // The minimum is 72 bytes: four for "{u#g", three for the middle, 64 for the proof and the
    // closing brace. It also keeps the unsigned subtractions below from wrapping.
    if (text.size() > kMaxAnswerSize ||
        text.size() < 1 + 1 + 1 + 1 + middle.size() + proofLength + 1) {
        return std::nullopt;
    }
    if (text.front() != '{' || text.back() != '}') {
        return std::nullopt;
    }
    const std::size_t proofAt = text.size() - 1 - proofLength;
    if (text.substr(proofAt - middle.size(), middle.size()) != middle) {
        return std::nullopt;
    }
    const std::string_view proof = text.substr(proofAt, proofLength);
    if (!allHex(proof)) {
        return std::nullopt;
    }
    // At the minimum size proofAt is 7, so this takes 7 - 3 - 1 = 3 characters, "u#g". An identity
    // "a#b#g" splits into user id "a#b" and GUID "g".
    const std::string_view identity = text.substr(1, proofAt - middle.size() - 1);
    const std::size_t hash = identity.rfind('#');
    if (hash == std::string_view::npos || hash == 0 || hash + 1 == identity.size()) {
        return std::nullopt;
    }
    ChallengeAnswer answer;
    answer.userId = std::string(identity.substr(0, hash));
    answer.gguid = std::string(identity.substr(hash + 1));
    answer.proof = std::string(proof);
    std::transform(answer.proof.begin(), answer.proof.end(), answer.proof.begin(), [](char c) {
        return static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    });
    return answer;
}

std::optional<std::string> formatAcceptance(std::int32_t status, const SessionRecord& session,
                                            std::uint32_t poid) {
    // A negative status would print as "+-1", and a slash in the session id would shift the fields
    // after it.
    if (status < 0 || !fitsVerdictField(session.ssn) || session.accessToken.size() != 32 ||
        !allHex(session.accessToken)) {
        return std::nullopt;
    }
    return fmt::format("+{}/{}/{}/{}/{}", status, session.ssn, session.srv, poid,
                       session.accessToken);
}

std::string formatDenial(std::int32_t code, std::string_view reason) {
    return fmt::format("{} {}", code, reason);
}

}  // namespace cloudd::hub
