/*
 * Derives and compares the login digests with OpenSSL. Each hash after the first runs over hex
 * text rather than raw digest bytes, so letter case at every step changes the result. The two
 * library calls whose failure is reported, hashing and random bytes, end in an exception instead
 * of a usable-looking value.
 */
#include "backend/hub/proof.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <array>
#include <stdexcept>

#include "platform/text/hex.h"

namespace cloudd::hub {

namespace {

std::string upperSha256Hex(std::string_view input) {
    std::string hex = sha256Hex(input);
    for (char& c : hex) {
        if (c >= 'a' && c <= 'f') {
            c = static_cast<char>(c - 'a' + 'A');
        }
    }
    return hex;
}

}  // namespace

std::string sha256Hex(std::string_view input) {
    std::array<std::uint8_t, EVP_MAX_MD_SIZE> digest{};
    unsigned int length = 0;
    if (EVP_Digest(input.data(), input.size(), digest.data(), &length, EVP_sha256(), nullptr) !=
        1) {
        throw std::runtime_error("SHA-256 failed");
    }
    // Only `length` bytes of the larger buffer are filled: 32 for SHA-256, hence 64 digits.
    return platform::text::bytesToHex(std::span(digest.data(), length));
}

std::string passwordVerifier(std::string_view userId, std::string_view password) {
    std::string joined(userId);
    joined.append(password);
    // The inner hash is lower-case already, as the client's lower-casing expects.
    return sha256Hex(sha256Hex(joined));
}

std::string expectedProof(std::string_view challenge, std::string_view verifier,
                          std::span<const std::uint8_t> certificate) {
    std::string first = "$";
    first.append(challenge);
    first.push_back('$');
    first.append(verifier);
    std::string second = upperSha256Hex(first);
    second.append(platform::text::bytesToHex(certificate));
    return upperSha256Hex(second);
}

bool proofsEqual(std::string_view expected, std::string_view given) {
    // CRYPTO_memcmp reads the same number of bytes from both sides, so unequal lengths must be
    // turned away first.
    if (expected.size() != given.size()) {
        return false;
    }
    return CRYPTO_memcmp(expected.data(), given.data(), expected.size()) == 0;
}

std::string makeChallenge() {
    std::array<std::uint8_t, 16> nonce{};
    if (RAND_bytes(nonce.data(), static_cast<int>(nonce.size())) != 1) {
        throw std::runtime_error("no secure random bytes for the login challenge");
    }
    // Two digits per byte: 16 random bytes give the 32 digits.
    return platform::text::bytesToHex(nonce);
}

}  // namespace cloudd::hub
