/*
 * Checks the login's hash helpers against fixed digests, then checks how the proof reacts when one
 * input changes. User name and password go into a verifier, and the verifier, a challenge and the
 * certificate bytes go into the proof. Comparing proofs and making challenges are tested on their
 * own, and the tests share no state.
 */
#include "backend/hub/proof.h"

#include <gtest/gtest.h>

#include <numeric>
#include <set>
#include <vector>

namespace cloudd::hub {
namespace {

// Bytes 0 to 127 in order, all different, so a reordered or dropped byte changes what is hashed.
std::vector<std::uint8_t> certificateOfCounting() {
    std::vector<std::uint8_t> certificate(128);
    std::iota(certificate.begin(), certificate.end(), std::uint8_t{0});
    return certificate;
}

TEST(ProofTest, Sha256HexMatchesTheStandardVector) {
    EXPECT_EQ(sha256Hex("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    EXPECT_EQ(sha256Hex(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
}

// Golden values computed independently of this code from the login's definition.
TEST(ProofTest, VerifierAndProofMatchIndependentlyComputedValues) {
    const std::string verifier = passwordVerifier("alice", "pässwörd");
    EXPECT_EQ(verifier, "bfeaa61d9322dd6888c8650d7d2a45a6cc85b11841d1638a995f739a8d570bca");
    EXPECT_EQ(expectedProof("0123456789abcdef0123456789abcdef", verifier, certificateOfCounting()),
              "4ED273BBFE29C6A8A7712B71CA86D316283CC1D438020D94138D3D8A6E6D9059");
}

TEST(ProofTest, ProofDependsOnEveryInput) {
    const auto certificate = certificateOfCounting();
    auto otherCertificate = certificate;
    // Turns the last byte from 127 into 126, so a proof that left out the certificate's tail would
    // fail here.
    otherCertificate[127] ^= 1U;
    const std::string verifier = passwordVerifier("alice", "secret");
    const std::string base = expectedProof("c1", verifier, certificate);
    EXPECT_NE(base, expectedProof("c2", verifier, certificate));
    EXPECT_NE(base, expectedProof("c1", passwordVerifier("alice", "secreT"), certificate));
    EXPECT_NE(base, expectedProof("c1", passwordVerifier("alicf", "secret"), certificate));
    EXPECT_NE(base, expectedProof("c1", verifier, otherCertificate));
}

TEST(ProofTest, ProofsEqualComparesWholeValues) {
    EXPECT_TRUE(proofsEqual("ABCD", "ABCD"));
    EXPECT_FALSE(proofsEqual("ABCD", "ABCE"));
    EXPECT_FALSE(proofsEqual("ABCD", "ABC"));
    EXPECT_FALSE(proofsEqual("", "A"));
    // The comparison is case-sensitive, so a proof in lower-case hex does not match the upper-case
    // one.
    EXPECT_FALSE(proofsEqual("ABCD", "abcd"));
}

TEST(ProofTest, ChallengesAreFreshHexWithoutSlash) {
    std::set<std::string> seen;
    for (int i = 0; i < 50; ++i) {
        const std::string challenge = makeChallenge();
        ASSERT_EQ(challenge.size(), 32U);
        // ScriptedClient::login cuts the challenge at the first slash, so a slash inside it would
        // shorten it.
        EXPECT_EQ(challenge.find_first_not_of("0123456789abcdef"), std::string::npos) << challenge;
        seen.insert(challenge);
    }
    // The set drops duplicates, so a size of 50 means no challenge was repeated.
    EXPECT_EQ(seen.size(), 50U);
}

}  // namespace
}  // namespace cloudd::hub
