/*
 * Converts between integers, byte spans and text without keeping any state, using OpenSSL's EVP
 * calls and the platform hex helpers. The little-endian readers check their range through one
 * shared helper before they index. ToMd5 is the last step of both PseudoMd5 and
 * FormalFormatGamecode, so changing its upper-case output changes theirs too. Short arrays, bad
 * digits and a failed SHA-256 digest are reported by exceptions, not by special return values.
 */
#include "sdk/core/tovrin_codec.h"

#include <openssl/evp.h>

#include <cctype>
#include <charconv>
#include <random>
#include <stdexcept>

#include "platform/text/hex.h"
#include "sdk/core/cloud_md5.h"

namespace cloud {
namespace {

std::span<const std::uint8_t> bytesOf(std::string_view s) {
    return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

void requireBytes(std::span<const std::uint8_t> b, std::size_t first, std::size_t count,
                  const char* operation) {
    // Compares by subtraction because first + count could wrap around for a huge `first`. With 6
    // bytes, first 4 and count 4, 6 - 4 = 2 is less than 4, so it throws.
    if (first > b.size() || b.size() - first < count) {
        throw std::out_of_range(std::string(operation) + ": array too short");
    }
}

}  // namespace

std::string _TovrinCodec_::ToBase64(std::string_view s) {
    // Four characters per started group of three bytes: 4 bytes give (4 + 2) / 3 = 2 groups, so 8
    // characters.
    std::string out(4 * ((s.size() + 2) / 3), '\0');
    if (s.empty()) {
        return out;
    }
    // EVP_EncodeBlock takes an int length; feed large inputs in whole 3-byte groups.
    constexpr std::size_t kChunk = 3 * (1u << 24);
    std::size_t written = 0;
    for (std::size_t offset = 0; offset < s.size(); offset += kChunk) {
        const std::size_t take = std::min(kChunk, s.size() - offset);
        // The returned count leaves out the NUL that EVP_EncodeBlock also writes. The next chunk
        // overwrites that NUL, and the last one falls on the string's own terminator.
        written += static_cast<std::size_t>(EVP_EncodeBlock(
            reinterpret_cast<unsigned char*>(out.data() + written),
            reinterpret_cast<const unsigned char*>(s.data() + offset), static_cast<int>(take)));
    }
    out.resize(written);
    return out;
}

std::string _TovrinCodec_::ToMd5(std::string_view s) {
    CloudMD5 md5;
    return platform::text::bytesToHex(md5.ComputeHash(bytesOf(s)), platform::text::HexCase::upper);
}

std::array<std::uint8_t, 4> _TovrinCodec_::UInt32ToBytes(std::uint32_t data) {
    // Each cast keeps the low 8 bits, so 0x01020304 becomes 04 03 02 01.
    return {static_cast<std::uint8_t>(data), static_cast<std::uint8_t>(data >> 8),
            static_cast<std::uint8_t>(data >> 16), static_cast<std::uint8_t>(data >> 24)};
}

std::uint32_t _TovrinCodec_::ToChannelID(std::span<const std::uint8_t> b) {
    return ToChannelID(b, 4);
}

std::uint32_t _TovrinCodec_::ToChannelID(std::span<const std::uint8_t> b, std::size_t skip) {
    requireBytes(b, skip, 4, "ToChannelID");
    // Each byte is widened to uint32 before the shift; as a plain int, a byte of 0x80 or more
    // shifted by 24 would reach the sign bit.
    return std::uint32_t{b[skip]} | (std::uint32_t{b[skip + 1]} << 8) |
           (std::uint32_t{b[skip + 2]} << 16) | (std::uint32_t{b[skip + 3]} << 24);
}

std::int64_t _TovrinCodec_::BytesToInt64(std::span<const std::uint8_t> b, std::size_t index) {
    requireBytes(b, index, 8, "BytesToInt64");
    std::uint64_t value = 0;
    // Runs from i = 7 down to 0, so the most significant byte is shifted in first. The test comes
    // before the decrement, which lets the unsigned counter stop at zero. FE followed by seven FF
    // gives -2.
    for (std::size_t i = 8; i-- > 0;) {
        value = (value << 8) | b[index + i];
    }
    return static_cast<std::int64_t>(value);  // two's complement (C++20)
}

std::string _TovrinCodec_::BytesToHex(std::span<const std::uint8_t> bs) {
    return platform::text::bytesToHex(bs);
}

std::string _TovrinCodec_::HexToOct(std::string_view HexStr) {
    if (HexStr.empty()) {
        throw std::invalid_argument("HexToOct: empty text");
    }
    if (!platform::text::isHexDigits(HexStr)) {
        throw std::invalid_argument("HexToOct: not a hex digit");
    }
    const auto value = platform::text::hexToUint32(HexStr);
    if (!value) {
        throw std::invalid_argument("HexToOct: more than 32 bits");
    }
    std::array<char, 11> digits{};  // 32 bits are at most 11 octal digits
    // to_chars writes no terminator, so the result is cut at the returned end pointer. "1F" is 31
    // and gives "37".
    const auto end = std::to_chars(digits.data(), digits.data() + digits.size(), *value, 8).ptr;
    return std::string(digits.data(), end);
}

std::string _TovrinCodec_::PseudoMd5() {
    // A fresh seed per call from 128 bits of system randomness (what a new GUID is).
    std::random_device entropy;
    std::seed_seq seed{entropy(), entropy(), entropy(), entropy()};
    std::mt19937 generator(seed);
    std::uniform_int_distribution<std::int32_t> draw(0, INT32_MAX);
    return ToMd5(std::to_string(draw(generator)));
}

std::string _TovrinCodec_::FormalFormatGamecode(std::string_view gguid,
                                                std::span<const std::uint8_t> gcert) {
    std::string text;
    text.reserve(gguid.size() + 2 * gcert.size());
    for (char ch : gguid) {
        // For "AB-1C" and a certificate of the single byte 0F, the hashed text is "ab1c0f". The
        // unsigned char cast matters because tolower is undefined for negative values other than
        // EOF.
        if (ch != '-') {
            text.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(ch))));
        }
    }
    text += BytesToHex(gcert);
    return ToMd5(text);
}

std::string _TovrinCodec_::StringHexSha256(std::string_view input) {
    std::array<std::uint8_t, 32> digest{};
    unsigned int length = 0;
    if (EVP_Digest(input.data(), input.size(), digest.data(), &length, EVP_sha256(), nullptr) !=
            1 ||
        length != digest.size()) {
        throw std::runtime_error("StringHexSha256: digest failed");
    }
    return platform::text::bytesToHex(digest);
}

}  // namespace cloud
