#pragma once
// Hex digits: reading one digit or a run of byte pairs, writing bytes as two
// digits each. Digits are ASCII 0-9, a-f and A-F only (no locale, no "0x", no
// white space); callers that allow more strip it first. Any thread.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace platform::text {

enum class HexCase { lower, upper };

// 0..15 for a hex digit of either case, -1 for any other character.
constexpr int hexDigitValue(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return -1;
}

// True when every character is a hex digit (also for the empty text).
bool isHexDigits(std::string_view text);

// The byte of two digits, high digit first; nullopt when either is not a digit.
std::optional<std::uint8_t> hexByte(char high, char low);

// Pairs of digits as bytes; nullopt for an odd count or any other character.
// The empty text gives no bytes.
std::optional<std::vector<std::uint8_t>> hexToBytes(std::string_view text);

// A number of at most 32 bits written in hex digits (leading zeros allowed);
// nullopt for the empty text, any other character or a larger number.
std::optional<std::uint32_t> hexToUint32(std::string_view text);

// Appends the two digits of `byte`, high first.
void appendHex(std::string& out, std::uint8_t byte, HexCase letters = HexCase::lower);

// Two digits a byte, high first.
std::string bytesToHex(std::span<const std::uint8_t> bytes, HexCase letters = HexCase::lower);

}  // namespace platform::text
