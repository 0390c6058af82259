/*
 * Converts between bytes and hex text, with hexDigitValue from the header as the one test of what
 * a digit is. Pairs are read through hexByte and written through appendHex. The parsers give
 * nullopt at the first bad character and never a partial result.
 */
#include "platform/text/hex.h"

#include <algorithm>

namespace platform::text {
namespace {

constexpr std::string_view kLowerDigits = "0123456789abcdef";
constexpr std::string_view kUpperDigits = "0123456789ABCDEF";

}  // namespace

bool isHexDigits(std::string_view text) {
    return std::all_of(text.begin(), text.end(), [](char c) { return hexDigitValue(c) >= 0; });
}

std::optional<std::uint8_t> hexByte(char high, char low) {
    const int h = hexDigitValue(high);
    const int l = hexDigitValue(low);
    if (h < 0 || l < 0) {
        return std::nullopt;
    }
    // '7' and 'e' give 7 * 16 + 14 = 126, or 0x7e; the largest pair gives 255, so the cast loses
    // nothing.
    return static_cast<std::uint8_t>(h * 16 + l);
}

std::optional<std::vector<std::uint8_t>> hexToBytes(std::string_view text) {
    // With an even count, text[i + 1] below stays in range on the last step.
    if (text.size() % 2 != 0) {
        return std::nullopt;
    }
    std::vector<std::uint8_t> out;
    out.reserve(text.size() / 2);
    for (std::size_t i = 0; i < text.size(); i += 2) {
        const auto byte = hexByte(text[i], text[i + 1]);
        if (!byte) {
            return std::nullopt;
        }
        out.push_back(*byte);
    }
    return out;
}

std::optional<std::uint32_t> hexToUint32(std::string_view text) {
    if (text.empty()) {
        return std::nullopt;
    }
    std::uint64_t value = 0;
    for (const char c : text) {
        const int digit = hexDigitValue(c);
        if (digit < 0) {
            return std::nullopt;
        }
        value = (value << 4) | static_cast<std::uint64_t>(digit);
        // Tested after each digit, so value is at most 0xffffffff before a shift and cannot
        // overflow 64 bits. In "100000000" the ninth digit makes 0x100000000, which is refused;
        // leading zeros keep value at 0, however many there are.
        if (value > 0xffffffffU) {
            return std::nullopt;
        }
    }
    return static_cast<std::uint32_t>(value);
}

void appendHex(std::string& out, std::uint8_t byte, HexCase letters) {
    const std::string_view digits = letters == HexCase::upper ? kUpperDigits : kLowerDigits;
    out.push_back(digits[byte >> 4]);
    out.push_back(digits[byte & 0x0f]);
}

std::string bytesToHex(std::span<const std::uint8_t> bytes, HexCase letters) {
    std::string out;
    out.reserve(bytes.size() * 2);
    for (const std::uint8_t byte : bytes) {
        appendHex(out, byte, letters);
    }
    return out;
}

}  // namespace platform::text
