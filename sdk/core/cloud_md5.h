#pragma once
// The SDK's own MD5 (RFC 1321), written as the RFC's reference algorithm under its
// own names. One instance hashes exactly one message: nothing resets it after
// MD5Final, so every digest needs a fresh instance.
//
// An instance belongs to one thread at a time; the class has no shared state.

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

namespace cloud {

class CloudMD5 {
  public:
    using Digest = std::array<std::uint8_t, 16>;

    // The digest of all of `msg` (after whatever this instance was fed before).
    Digest ComputeHash(std::span<const std::uint8_t> msg);
    // The digest of the first `inLen` bytes of `msg`; throws std::out_of_range when
    // `inLen` exceeds the array.
    Digest ComputeHash(std::span<const std::uint8_t> msg, std::size_t inLen);

    // Feeds the first `inLen` bytes of `inBuf` (std::out_of_range when too many).
    void MD5Update(std::span<const std::uint8_t> inBuf, std::size_t inLen);
    // Pads, appends the bit count and writes mdc_digest.
    void MD5Final();
    // One compression of the 16 words `inx` into the state `buf`.
    void Transform(std::array<std::uint32_t, 4>& buf,
                   const std::array<std::uint32_t, 16>& inx) const;

    // Round functions.
    static constexpr std::uint32_t F(std::uint32_t x, std::uint32_t y, std::uint32_t z) {
        return (x & y) | (~x & z);
    }
    static constexpr std::uint32_t G(std::uint32_t x, std::uint32_t y, std::uint32_t z) {
        return (x & z) | (y & ~z);
    }
    static constexpr std::uint32_t H(std::uint32_t x, std::uint32_t y, std::uint32_t z) {
        return x ^ y ^ z;
    }
    static constexpr std::uint32_t I(std::uint32_t x, std::uint32_t y, std::uint32_t z) {
        return y ^ (x | ~z);
    }
    // `count` is taken modulo 32.
    static constexpr std::uint32_t RotateLeft(std::uint32_t value, std::uint32_t count) {
        count &= 31u;
        return count == 0 ? value : (value << count) | (value >> (32u - count));
    }

    // Step functions: each updates `a`.
    static constexpr void FF(std::uint32_t& a, std::uint32_t b, std::uint32_t c, std::uint32_t d,
                             std::uint32_t x, std::uint32_t s, std::uint32_t ac) {
        a = RotateLeft(a + F(b, c, d) + x + ac, s) + b;
    }
    static constexpr void GG(std::uint32_t& a, std::uint32_t b, std::uint32_t c, std::uint32_t d,
                             std::uint32_t x, std::uint32_t s, std::uint32_t ac) {
        a = RotateLeft(a + G(b, c, d) + x + ac, s) + b;
    }
    static constexpr void HH(std::uint32_t& a, std::uint32_t b, std::uint32_t c, std::uint32_t d,
                             std::uint32_t x, std::uint32_t s, std::uint32_t ac) {
        a = RotateLeft(a + H(b, c, d) + x + ac, s) + b;
    }
    static constexpr void II(std::uint32_t& a, std::uint32_t b, std::uint32_t c, std::uint32_t d,
                             std::uint32_t x, std::uint32_t s, std::uint32_t ac) {
        a = RotateLeft(a + I(b, c, d) + x + ac, s) + b;
    }

    // Message length in bits so far: [0] low word, [1] high word.
    std::array<std::uint32_t, 2> mdc_i{0, 0};
    // The state words A, B, C, D.
    std::array<std::uint32_t, 4> mdc_buf{0x67452301u, 0xefcdab89u, 0x98badcfeu, 0x10325476u};
    // The current 64-byte input block.
    std::array<std::uint8_t, 64> mdc_in{};
    // The result after MD5Final.
    Digest mdc_digest{};

    // Rotation amounts. Constant for every instance, so they are compile-time
    // constants rather than per-object copies.
    static constexpr std::uint32_t S11 = 7, S12 = 12, S13 = 17, S14 = 22;
    static constexpr std::uint32_t S21 = 5, S22 = 9, S23 = 14, S24 = 20;
    static constexpr std::uint32_t S31 = 4, S32 = 11, S33 = 16, S34 = 23;
    static constexpr std::uint32_t S41 = 6, S42 = 10, S43 = 15, S44 = 21;

    static constexpr std::array<std::uint8_t, 64> PADDING{0x80};
};

}  // namespace cloud
