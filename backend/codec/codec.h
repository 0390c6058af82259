#pragma once
// The text and digest forms the client computes and the backend must recompute:
// percent escapes, hex and octal, MD5 and SHA-256 in hex, the game code, the login
// verifier, GUID texts and random tokens. All functions are pure (except the random
// ones) and safe to call from any thread.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/text/utf8.h"

namespace cloudd::codec {

// MD5 of the bytes of `text`, 32 upper-case hex digits.
std::string md5HexUpper(std::string_view text);
// SHA-256 of the bytes of `text`, 64 lower-case hex digits.
std::string sha256HexLower(std::string_view text);

// Two lower-case hex digits per byte.
std::string bytesToHexLower(std::span<const std::uint8_t> bytes);
// Hex digits (either case, even count) to bytes; std::nullopt on anything else.
std::optional<std::vector<std::uint8_t>> hexToBytes(std::string_view hex);
// Hex digits of at most 32 bits written in octal without leading zeros ("0" for zero);
// std::nullopt for an empty text, a non-hex digit or more than 32 bits.
std::optional<std::string> hexToOct(std::string_view hex);
bool isHex(std::string_view text);

// RFC 3986 escape: every byte outside A-Z a-z 0-9 - . _ ~ becomes %XX (upper case).
std::string percentEncode(std::string_view text);
// Undoes one level of percent escapes; with `plusIsSpace` a "+" becomes a space (form
// bodies). std::nullopt when a "%" is not followed by two hex digits.
std::optional<std::string> percentDecode(std::string_view text, bool plusIsSpace);
// True when `text` is exactly percentEncode() of some text and contains an escape: the
// mark of a value that was escaped once more than its reader expects.
bool isCanonicalEscape(std::string_view text);
using platform::text::isValidUtf8;

// The user id as the client logs in with it: lower-cased (ASCII), then spaces, line
// feeds and carriage returns removed.
std::string normaliseUserId(std::string_view userId);
// The login verifier the store keeps instead of the password:
// SHA-256-hex(SHA-256-hex(normalised user id + password)), lower-case.
std::string passwordVerifier(std::string_view normalisedUserId, std::string_view password);
// The game code: MD5 of (the GUID without dashes, lower-cased) + (the certificate in
// lower-case hex), as 32 upper-case hex digits.
std::string gameCode(std::string_view gguid, std::span<const std::uint8_t> certificate);
// Equal texts, compared in a time that depends on the lengths alone (for secrets).
bool constantTimeEqual(std::string_view a, std::string_view b);
// The same for hex digits: a-f and A-F count as equal.
bool constantTimeEqualHex(std::string_view a, std::string_view b);

// A GUID text (8-4-4-4-12 hex digits) in lower case; std::nullopt when not one.
std::optional<std::string> normaliseGuid(std::string_view text);

// `byteCount` bytes from the operating system's random source, as lower-case hex.
std::string randomHex(std::size_t byteCount);
// A random text of `length` characters drawn from `alphabet`.
std::string randomText(std::size_t length, std::string_view alphabet);

}  // namespace cloudd::codec
