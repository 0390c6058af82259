#pragma once
// The challenge-response of the messaging login. The client proves it knows the
// password and the game's certificate without sending either:
//   h2    = SHA-256-hex( SHA-256-hex( userId + password ) )        (the verifier)
//   p1    = upper( SHA-256-hex( "$" + challenge + "$" + h2 ) )
//   proof = upper( SHA-256-hex( p1 + lower-hex( certificate ) ) )
// SHA-256-hex is 64 lower-case hex digits of the UTF-8 bytes. The server keeps h2 only.
// Any thread may call these.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace cloudd::hub {

// 64 lower-case hex digits of SHA-256 over the bytes of `input`.
std::string sha256Hex(std::string_view input);

// The verifier the store keeps for an account (see directory.h). `userId` is the
// normalised user id the client logs in with.
std::string passwordVerifier(std::string_view userId, std::string_view password);

// The proof a client with this verifier and certificate sends for `challenge`: 64
// upper-case hex digits.
std::string expectedProof(std::string_view challenge, std::string_view verifier,
                          std::span<const std::uint8_t> certificate);

// Compares two proofs in time independent of where they differ; false on differing
// lengths. Letter case matters: both are expected upper-case.
bool proofsEqual(std::string_view expected, std::string_view given);

// A fresh challenge: 32 lower-case hex digits from the system's secure random source,
// never containing '/'. Throws std::runtime_error when that source fails.
std::string makeChallenge();

}  // namespace cloudd::hub
