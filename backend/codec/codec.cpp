/*
 * Builds the digest, hex, octal and percent-escaped forms used for logins, game codes and
 * identifiers. Hex work goes to platform::text, hashing and random bytes to OpenSSL. The
 * converters answer malformed input with std::nullopt, while a failure inside OpenSSL throws
 * std::runtime_error. Composed values rest on the simpler functions: passwordVerifier runs
 * sha256HexLower twice, gameCode ends in md5HexUpper, and isCanonicalEscape decodes and then
 * encodes again. Nothing is kept between calls.
 */
#include "backend/codec/codec.h"

#include <openssl/evp.h>
#include <openssl/rand.h>

#include <array>
#include <charconv>
#include <memory>
#include <stdexcept>

#include "platform/random/guid.h"
#include "platform/text/hex.h"

namespace cloudd::codec {
namespace {

// The three EVP steps must run in this order on one context; the unique_ptr frees that context on
// the throwing path too.
std::vector<std::uint8_t> digest(const EVP_MD* type, std::string_view text) {
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(EVP_MD_CTX_new(),
                                                                    &EVP_MD_CTX_free);
    std::array<unsigned char, EVP_MAX_MD_SIZE> out{};
    unsigned int length = 0;
    if (!context || EVP_DigestInit_ex(context.get(), type, nullptr) != 1 ||
        EVP_DigestUpdate(context.get(), text.data(), text.size()) != 1 ||
        EVP_DigestFinal_ex(context.get(), out.data(), &length) != 1) {
        throw std::runtime_error("digest computation failed");
    }
    // The buffer fits OpenSSL's largest digest, so it is cut to the length reported by the final
    // step: 16 bytes for MD5, 32 for SHA-256.
    return {out.begin(), out.begin() + length};
}

bool isUnreserved(unsigned char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '.' || c == '_' || c == '~';
}

}  // namespace

std::string md5HexUpper(std::string_view text) {
    return platform::text::bytesToHex(digest(EVP_md5(), text), platform::text::HexCase::upper);
}

std::string sha256HexLower(std::string_view text) {
    return bytesToHexLower(digest(EVP_sha256(), text));
}

std::string bytesToHexLower(std::span<const std::uint8_t> bytes) {
    return platform::text::bytesToHex(bytes);
}

bool isHex(std::string_view text) {
    return platform::text::isHexDigits(text);
}

std::optional<std::vector<std::uint8_t>> hexToBytes(std::string_view hex) {
    return platform::text::hexToBytes(hex);
}

std::optional<std::string> hexToOct(std::string_view hex) {
    const auto value = platform::text::hexToUint32(hex);
    if (!value)
        return std::nullopt;
    std::array<char, 11> digits{};  // 32 bits are at most 11 octal digits
    // to_chars writes no terminator, so its end pointer bounds the result: 1F is 31 and comes back
    // as 37.
    const auto end = std::to_chars(digits.data(), digits.data() + digits.size(), *value, 8).ptr;
    return std::string(digits.data(), end);
}

std::string percentEncode(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (char ch : text) {
        // Where char is signed, bytes from 0x80 up are negative; the cast gives appendHex the
        // plain byte value, so the UTF-8 bytes C3 A9 become %C3%A9.
        auto c = static_cast<unsigned char>(ch);
        if (isUnreserved(c)) {
            out.push_back(ch);
        } else {
            out.push_back('%');
            platform::text::appendHex(out, c, platform::text::HexCase::upper);
        }
    }
    return out;
}

std::optional<std::string> percentDecode(std::string_view text, bool plusIsSpace) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (c == '%') {
            // Two characters must follow the percent sign: %4 has size 2, and 0 + 2 >= 2 rejects
            // it, while %41 passes.
            if (i + 2 >= text.size())
                return std::nullopt;
            const auto byte = platform::text::hexByte(text[i + 1], text[i + 2]);
            if (!byte)
                return std::nullopt;
            out.push_back(static_cast<char>(*byte));
            // Skips the two digits; the loop's own increment steps past the percent sign.
            i += 2;
        } else if (c == '+' && plusIsSpace) {
            out.push_back(' ');
        } else {
            out.push_back(c);
        }
    }
    return out;
}

bool isCanonicalEscape(std::string_view text) {
    if (text.find('%') == std::string_view::npos)
        return false;
    auto decoded = percentDecode(text, false);
    // The round trip must reproduce the input exactly. a%20b does, but %2f comes back as %2F and a
    // bare + as %2B, so texts holding those give false.
    return decoded && percentEncode(*decoded) == text;
}

std::string normaliseUserId(std::string_view userId) {
    std::string out;
    out.reserve(userId.size());
    for (char c : userId) {
        if (c == ' ' || c == '\n' || c == '\r')
            continue;
        out.push_back(c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c);
    }
    return out;
}

std::string passwordVerifier(std::string_view normalisedUserId, std::string_view password) {
    std::string joined(normalisedUserId);
    joined.append(password);
    // The outer hash takes the 64 hex characters of the inner one, not its 32 raw bytes. The user
    // id must already be normalised, since it is joined as given.
    return sha256HexLower(sha256HexLower(joined));
}

std::string gameCode(std::string_view gguid, std::span<const std::uint8_t> certificate) {
    std::string text;
    for (char c : gguid) {
        if (c == '-')
            continue;
        text.push_back(c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c);
    }
    // The GUID digits come first and the certificate second; another order or letter case would
    // give a different code.
    text += bytesToHexLower(certificate);
    return md5HexUpper(text);
}

namespace {

// Folds a to f alone, so g and G still count as different.
unsigned char foldHexLetter(unsigned char c) {
    return c >= 'a' && c <= 'f' ? static_cast<unsigned char>(c - 'a' + 'A') : c;
}

bool constantTimeCompare(std::string_view a, std::string_view b, bool foldHexCase) {
    if (a.size() != b.size())
        return false;
    // Differences are gathered over the full length instead of returning at the first one, so the
    // time does not show where two texts part.
    unsigned diff = 0;
    for (std::size_t i = 0; i < a.size(); ++i) {
        auto x = static_cast<unsigned char>(a[i]);
        auto y = static_cast<unsigned char>(b[i]);
        if (foldHexCase) {
            x = foldHexLetter(x);
            y = foldHexLetter(y);
        }
        diff |= static_cast<unsigned>(x ^ y);
    }
    return diff == 0;
}

}  // namespace

bool constantTimeEqual(std::string_view a, std::string_view b) {
    return constantTimeCompare(a, b, false);
}

bool constantTimeEqualHex(std::string_view a, std::string_view b) {
    return constantTimeCompare(a, b, true);
}

std::optional<std::string> normaliseGuid(std::string_view text) {
    if (text.size() != 36)
        return std::nullopt;  // the hyphenated form only
    const auto guid = platform::random::Guid::parse(text);
    if (!guid)
        return std::nullopt;
    // The text is written anew from the parsed value, so the input's letter case does not carry
    // over.
    return guid->text();
}

std::string randomHex(std::size_t byteCount) {
    std::vector<std::uint8_t> bytes(byteCount);
    if (RAND_bytes(bytes.data(), static_cast<int>(bytes.size())) != 1) {
        throw std::runtime_error("random source failed");
    }
    return bytesToHexLower(bytes);
}

std::string randomText(std::size_t length, std::string_view alphabet) {
    std::string out;
    out.reserve(length);
    // Rejection sampling keeps every character equally likely.
    const unsigned limit = 256 - (256 % alphabet.size());
    while (out.size() < length) {
        unsigned char byte = 0;
        if (RAND_bytes(&byte, 1) != 1)
            throw std::runtime_error("random source failed");
        // With 62 characters, 256 % 62 is 8 and the limit 248: bytes 248 to 255 are drawn again,
        // since they would favour the first eight characters. The alphabet must hold 1 to 256
        // characters.
        if (byte < limit)
            out.push_back(alphabet[byte % alphabet.size()]);
    }
    return out;
}

}  // namespace cloudd::codec
