#pragma once
// Small encoders shared by the messaging wire format and the web API: Base64 and
// hex forms, MD5 and SHA-256 digests in hex, little-endian channel ids and time
// stamps, the game code and the random request tag. The server recomputes or parses
// every one of these, so the exact formats matter.
//
// Every operation is a pure function (PseudoMd5 draws fresh randomness) and may be
// called from any thread at once. Texts are UTF-8 bytes.

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace cloud {

class _TovrinCodec_ {
  public:
    _TovrinCodec_() = delete;

    // Standard Base64 with `=` padding and no line breaks.
    static std::string ToBase64(std::string_view s);
    // MD5 of the bytes of `s`, as 32 upper-case hex digits.
    static std::string ToMd5(std::string_view s);
    // `data` little-endian.
    static std::array<std::uint8_t, 4> UInt32ToBytes(std::uint32_t data);
    // Little-endian uint32 from bytes 4..7 (the channel field of a messaging packet).
    // std::out_of_range when `b` is shorter.
    static std::uint32_t ToChannelID(std::span<const std::uint8_t> b);
    // Little-endian uint32 from bytes skip..skip+3; std::out_of_range when short.
    static std::uint32_t ToChannelID(std::span<const std::uint8_t> b, std::size_t skip);
    // Little-endian two's-complement int64 from bytes index..index+7; std::out_of_range
    // when short.
    static std::int64_t BytesToInt64(std::span<const std::uint8_t> b, std::size_t index);
    // Two lower-case hex digits per byte, no separators.
    static std::string BytesToHex(std::span<const std::uint8_t> bs);
    // Hex digits (no prefix) of a value of at most 32 bits, written in octal without
    // leading zeros. std::invalid_argument on an empty text, a non-hex digit or a value
    // above 32 bits.
    static std::string HexToOct(std::string_view HexStr);
    // ToMd5 of the decimal text of a fresh random non-negative 32-bit integer: a tag
    // that makes each request unique.
    static std::string PseudoMd5();
    // The game code: MD5 of the dash-free lower-case GUID followed by the lower-case
    // hex of the certificate, as 32 upper-case hex digits.
    static std::string FormalFormatGamecode(std::string_view gguid,
                                            std::span<const std::uint8_t> gcert);
    // SHA-256 of the bytes of `input`, as 64 lower-case hex digits.
    static std::string StringHexSha256(std::string_view input);
};

}  // namespace cloud
