/*
 * Checks the two text forms of the login: splitting a client's answer into user id, game and
 * proof, and formatting the verdict sent back. The rejected answers are mostly a valid one with a
 * single thing broken, and the refused verdict values show that no text is produced rather than a
 * damaged one.
 */
#include "backend/hub/handshake_text.h"

#include <gtest/gtest.h>

#include <string>

namespace cloudd::hub {
namespace {

const std::string kProof(64, 'A');
const std::string kGuid = "3f2504e0-4f89-11d3-9a0c-0305e82c3301";

TEST(ChallengeAnswerTest, ReadsUserGameAndProof) {
    const auto answer = parseChallengeAnswer("{alice#" + kGuid + "},{" + kProof + "}");
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->userId, "alice");
    EXPECT_EQ(answer->gguid, kGuid);
    EXPECT_EQ(answer->proof, kProof);
}

// Both '#' and "},{" occur twice. The id must run up to the last '#', so a split at the first one,
// giving "a", would fail here.
TEST(ChallengeAnswerTest, UserIdMayHoldHashAndBraces) {
    const auto answer = parseChallengeAnswer("{a#b},{c#" + kGuid + "},{" + kProof + "}");
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->userId, "a#b},{c");
    EXPECT_EQ(answer->gguid, kGuid);
}

// The game "g" is no GUID and still passes: the parser does not check its form, so an unknown game
// is left to the directory lookup.
TEST(ChallengeAnswerTest, ProofIsUpperCased) {
    const std::string lower(64, 'f');
    const auto answer = parseChallengeAnswer("{u#g},{" + lower + "}");
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->proof, std::string(64, 'F'));
}

// The oversized case is well-formed apart from its length: the user id alone already has
// kMaxAnswerSize characters.
TEST(ChallengeAnswerTest, RejectsEveryOtherForm) {
    const std::string good = "{alice#" + kGuid + "},{" + kProof + "}";
    const struct {
        const char* what;
        std::string text;
    } cases[] = {
        {"empty", ""},
        {"no braces", "alice#" + kGuid + "," + kProof},
        {"missing final brace", good.substr(0, good.size() - 1)},
        {"missing first brace", good.substr(1)},
        {"proof one digit short", "{alice#" + kGuid + "},{" + kProof.substr(1) + "}"},
        {"proof one digit long", "{alice#" + kGuid + "},{" + kProof + "A}"},
        {"proof not hex", "{alice#" + kGuid + "},{" + std::string(63, 'A') + "G}"},
        {"no hash", "{alice" + kGuid + "},{" + kProof + "}"},
        {"empty user id", "{#" + kGuid + "},{" + kProof + "}"},
        {"empty game", "{alice#},{" + kProof + "}"},
        {"wrong separator", "{alice#" + kGuid + "}.{" + kProof + "}"},
        {"oversized", "{" + std::string(kMaxAnswerSize, 'u') + "#g},{" + kProof + "}"},
    };
    for (const auto& c : cases) {
        EXPECT_FALSE(parseChallengeAnswer(c.text)) << c.what;
    }
}

SessionRecord session(std::string ssn, std::string token) {
    SessionRecord record;
    record.srv = 3;
    record.ssn = std::move(ssn);
    record.accessToken = std::move(token);
    return record;
}

// The token's mixed letter case must come through unchanged.
TEST(VerdictTest, AcceptanceHasFiveSlashSeparatedFields) {
    const std::string token = "0123456789abcdef0123456789ABCDEF";
    const auto verdict = formatAcceptance(1, session("S42", token), 1001);
    ASSERT_TRUE(verdict);
    EXPECT_EQ(*verdict, "+1/S42/3/1001/" + token);
}

// Each line spoils one value: a negative status, which could not follow the '+', then a session id
// that is empty, holds a slash, space or line break, or has 65 characters, then a token that is
// not exactly 32 hex digits.
TEST(VerdictTest, AcceptanceRefusesValuesThatWouldBreakTheVerdict) {
    const std::string token(32, 'a');
    EXPECT_FALSE(formatAcceptance(-1, session("s", token), 1));
    EXPECT_FALSE(formatAcceptance(0, session("", token), 1));
    EXPECT_FALSE(formatAcceptance(0, session("a/b", token), 1));
    EXPECT_FALSE(formatAcceptance(0, session("a b", token), 1));
    EXPECT_FALSE(formatAcceptance(0, session("a\nb", token), 1));
    EXPECT_FALSE(formatAcceptance(0, session(std::string(65, 's'), token), 1));
    EXPECT_FALSE(formatAcceptance(0, session("s", std::string(31, 'a')), 1));
    EXPECT_FALSE(formatAcceptance(0, session("s", std::string(33, 'a')), 1));
    EXPECT_FALSE(formatAcceptance(0, session("s", std::string(31, 'a') + "g"), 1));
}

TEST(VerdictTest, DenialStartsWithTheCodeAsItsOwnWord) {
    EXPECT_EQ(formatDenial(-113, "bad credentials"), "-113 bad credentials");
}

}  // namespace
}  // namespace cloudd::hub
