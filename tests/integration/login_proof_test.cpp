// The messaging login's challenge-response from both sides: the proof the client
// computes from the password is the one cloudd expects from the verifier it keeps, for
// plain and UTF-8 credentials, certificates of every length the games use and none, and
// challenges as cloudd makes them; a different input on either side fails the check.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "backend/hub/proof.h"
#include "sdk/messaging/wire_format.h"

namespace {

std::vector<std::uint8_t> certificateOf(std::size_t size, unsigned step) {
    std::vector<std::uint8_t> cert(size);
    for (std::size_t i = 0; i < size; ++i) {
        cert[i] = static_cast<std::uint8_t>(i * step + 3);
    }
    return cert;
}

struct ProofCase {
    std::string challenge;
    std::string userid;
    std::string password;
    std::vector<std::uint8_t> cert;
};

std::vector<ProofCase> proofCases() {
    return {
        {"0123abcd", "player1", "Secret pw", certificateOf(128, 7)},
        {"c0ffee", "player1", "pw-1", certificateOf(128, 13)},
        {"whole-challenge-text", "player1", "pw-1", certificateOf(128, 13)},
        {"", "玩家一", "密碼 ü", {}},
        {cloudd::hub::makeChallenge(), "merchant.store-7", "p@ss w0rd!", certificateOf(1024, 31)},
    };
}

TEST(LoginProof, TheClientsProofIsTheOneTheServerExpectsFromItsVerifier) {
    for (const ProofCase& c : proofCases()) {
        const std::string client =
            cloud::wire::challengeProof(c.challenge, c.userid, c.password, c.cert);
        const std::string server = cloudd::hub::expectedProof(
            c.challenge, cloudd::hub::passwordVerifier(c.userid, c.password), c.cert);
        EXPECT_EQ(client, server) << "challenge '" << c.challenge << "', user " << c.userid;
        EXPECT_TRUE(cloudd::hub::proofsEqual(server, client)) << c.userid;
    }
}

TEST(LoginProof, AnyDifferentInputFailsTheServersCheck) {
    const ProofCase base = proofCases()[0];
    const std::string expected = cloudd::hub::expectedProof(
        base.challenge, cloudd::hub::passwordVerifier(base.userid, base.password), base.cert);
    std::vector<std::uint8_t> otherCert = base.cert;
    otherCert.back() ^= 1;
    const std::string wrong[] = {
        cloud::wire::challengeProof("0123abce", base.userid, base.password, base.cert),
        cloud::wire::challengeProof(base.challenge, "player2", base.password, base.cert),
        cloud::wire::challengeProof(base.challenge, base.userid, "Secret pW", base.cert),
        cloud::wire::challengeProof(base.challenge, base.userid, base.password, otherCert),
    };
    for (const std::string& proof : wrong) {
        EXPECT_FALSE(cloudd::hub::proofsEqual(expected, proof)) << proof;
    }
}

}  // namespace
