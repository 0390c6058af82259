/*
 * Turns 16 bytes into GUID text and back. Generation fills the bytes at random and then stamps the
 * version and variant bits. Parsing and formatting share one layout, two hex digits per byte in
 * array order, so text written here parses back to an equal value.
 */
#include "platform/random/guid.h"

#include <algorithm>

#include "platform/random/entropy.h"
#include "platform/text/hex.h"

namespace platform::random {
namespace {

bool isHyphenPosition(std::size_t i) {
    return i == 8 || i == 13 || i == 18 || i == 23;
}

}  // namespace

Guid Guid::generate() {
    std::array<std::uint8_t, 16> bytes{};
    fillRandomBytes(bytes);
    // Replaces the high half only: a random 0xA7 becomes 0x47. With the two variant bits below,
    // 122 of the 128 bits stay random.
    bytes[6] = static_cast<std::uint8_t>((bytes[6] & 0x0F) | 0x40);  // version 4
    bytes[8] = static_cast<std::uint8_t>((bytes[8] & 0x3F) | 0x80);  // variant 10xx
    return Guid(bytes);
}

std::optional<Guid> Guid::parse(std::string_view text) {
    const bool hyphenated = text.size() == 36;
    if (!hyphenated && text.size() != 32) {
        return std::nullopt;
    }
    std::array<std::uint8_t, 16> bytes{};
    std::size_t nibble = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (hyphenated && isHyphenPosition(i)) {
            if (text[i] != '-') {
                return std::nullopt;
            }
            continue;
        }
        const int value = platform::text::hexDigitValue(text[i]);
        if (value < 0) {
            return std::nullopt;
        }
        // nibble counts digits and not hyphens, so either form yields exactly 32 and the index
        // stays below 16. Even digits fill the high half: '4' then 'b' gives 0x40, then 0x4b. The
        // OR relies on bytes starting at zero.
        bytes[nibble / 2] =
            static_cast<std::uint8_t>(bytes[nibble / 2] | (nibble % 2 == 0 ? value << 4 : value));
        ++nibble;
    }
    return Guid(bytes);
}

std::string Guid::text() const {
    std::string out;
    out.reserve(36);
    for (std::size_t i = 0; i < bytes_.size(); ++i) {
        // These are byte indexes: four bytes make eight digits, so the first hyphen lands at text
        // position 8 and the others at 13, 18 and 23.
        if (i == 4 || i == 6 || i == 8 || i == 10) {
            out += '-';
        }
        platform::text::appendHex(out, bytes_[i]);
    }
    return out;
}

bool Guid::isNil() const {
    return std::all_of(bytes_.begin(), bytes_.end(), [](std::uint8_t b) { return b == 0; });
}

std::string newGuidText() {
    return Guid::generate().text();
}

bool isGuidText(std::string_view text) {
    // The length test shuts out the bare 32-digit form, which parse() accepts.
    return text.size() == 36 && Guid::parse(text).has_value();
}

}  // namespace platform::random
