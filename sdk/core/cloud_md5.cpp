/*
 * Computes an MD5 digest from a running state that can be fed in pieces. MD5Update adds each piece
 * to the bit count, compresses full 64-byte blocks into mdc_buf through decodeBlock and Transform,
 * and keeps the tail in mdc_in for the next call. MD5Final pads that tail through MD5Update,
 * compresses the last block with the bit count in it and writes mdc_digest. It has to come last
 * and once, because the padding stays in the count and the state.
 */
#include "sdk/core/cloud_md5.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <stdexcept>

namespace cloud {
namespace {

// Reads a 64-byte block as sixteen little-endian words.
std::array<std::uint32_t, 16> decodeBlock(const std::uint8_t* block) {
    std::array<std::uint32_t, 16> words;
    // Chosen at compile time. The copy also copes with a block at an unaligned address, which
    // MD5Update passes when it reads straight from the input.
    if constexpr (std::endian::native == std::endian::little) {
        std::memcpy(words.data(), block, 64);
    } else {
        for (std::size_t i = 0; i < 16; ++i) {
            const std::uint8_t* p = block + 4 * i;
            words[i] = std::uint32_t{p[0]} | (std::uint32_t{p[1]} << 8) |
                       (std::uint32_t{p[2]} << 16) | (std::uint32_t{p[3]} << 24);
        }
    }
    return words;
}

}  // namespace

CloudMD5::Digest CloudMD5::ComputeHash(std::span<const std::uint8_t> msg) {
    return ComputeHash(msg, msg.size());
}

CloudMD5::Digest CloudMD5::ComputeHash(std::span<const std::uint8_t> msg, std::size_t inLen) {
    MD5Update(msg, inLen);
    MD5Final();
    return mdc_digest;
}

void CloudMD5::MD5Update(std::span<const std::uint8_t> inBuf, std::size_t inLen) {
    // Checked before any member changes, so a throw leaves the running hash as it was.
    if (inLen > inBuf.size()) {
        throw std::out_of_range("CloudMD5::MD5Update: length exceeds the input");
    }
    // Bytes already waiting in mdc_in: the bit count divided by 8, modulo 64.
    std::size_t index = (mdc_i[0] >> 3) & 0x3f;

    // 64-bit bit count: low word with carry into the high word.
    const auto lowBits = static_cast<std::uint32_t>(inLen << 3);
    // An unsigned sum smaller than one of its operands has wrapped, which is the carry.
    if (mdc_i[0] + lowBits < mdc_i[0]) {
        ++mdc_i[1];
    }
    mdc_i[0] += lowBits;
    // The bits that the shift by 3 pushed out of the low word: 0x20000000 bytes add 0 to the low
    // word and 1 here.
    mdc_i[1] += static_cast<std::uint32_t>(static_cast<std::uint64_t>(inLen) >> 29);

    // Byte for byte the reference algorithm, but whole blocks are compressed
    // straight from the input instead of being copied into mdc_in first.
    const std::uint8_t* in = inBuf.data();
    std::size_t left = inLen;
    if (index != 0) {
        // Tops up the waiting block first. With 60 bytes waiting and 10 new ones, 4 complete the
        // block and 6 are left for the code below.
        const std::size_t take = std::min(left, 64 - index);
        std::memcpy(mdc_in.data() + index, in, take);
        index += take;
        in += take;
        left -= take;
        if (index < 64) {
            return;
        }
        Transform(mdc_buf, decodeBlock(mdc_in.data()));
        index = 0;
    }
    while (left >= 64) {
        Transform(mdc_buf, decodeBlock(in));
        in += 64;
        left -= 64;
    }
    if (left > 0) {
        std::memcpy(mdc_in.data(), in, left);
    }
}

void CloudMD5::MD5Final() {
    std::array<std::uint32_t, 16> inx{};
    // The count is saved before the padding goes through MD5Update, which would otherwise add the
    // padding's own bits to it.
    inx[14] = mdc_i[0];
    inx[15] = mdc_i[1];

    const std::size_t index = (mdc_i[0] >> 3) & 0x3f;
    // Pads to 56 bytes modulo 64, leaving 8 for the count, and always by at least one byte. A tail
    // of 3 bytes gets 53; a tail of 60 gets 60, of which 4 finish one block and 56 start the next.
    const std::size_t padLen = index < 56 ? 56 - index : 120 - index;
    MD5Update(PADDING, padLen);

    const auto block = decodeBlock(mdc_in.data());
    // Only 14 words are taken: the last 8 bytes of mdc_in are leftovers, and their place belongs
    // to the saved count.
    for (std::size_t i = 0; i < 14; ++i) {
        inx[i] = block[i];
    }
    Transform(mdc_buf, inx);

    for (std::size_t i = 0; i < 4; ++i) {
        // Low byte first, whatever the byte order of the machine.
        mdc_digest[4 * i] = static_cast<std::uint8_t>(mdc_buf[i]);
        mdc_digest[4 * i + 1] = static_cast<std::uint8_t>(mdc_buf[i] >> 8);
        mdc_digest[4 * i + 2] = static_cast<std::uint8_t>(mdc_buf[i] >> 16);
        mdc_digest[4 * i + 3] = static_cast<std::uint8_t>(mdc_buf[i] >> 24);
    }
}

void CloudMD5::Transform(std::array<std::uint32_t, 4>& buf,
                         const std::array<std::uint32_t, 16>& inx) const {
    // Works on copies, as the old state is needed again at the end. Each step changes only its
    // first argument, so the names rotate by one place per step and every four steps update all
    // four words.
    std::uint32_t a = buf[0], b = buf[1], c = buf[2], d = buf[3];

    // Round 1
    FF(a, b, c, d, inx[0], S11, 0xd76aa478u);
    FF(d, a, b, c, inx[1], S12, 0xe8c7b756u);
    FF(c, d, a, b, inx[2], S13, 0x242070dbu);
    FF(b, c, d, a, inx[3], S14, 0xc1bdceeeu);
    FF(a, b, c, d, inx[4], S11, 0xf57c0fafu);
    FF(d, a, b, c, inx[5], S12, 0x4787c62au);
    FF(c, d, a, b, inx[6], S13, 0xa8304613u);
    FF(b, c, d, a, inx[7], S14, 0xfd469501u);
    FF(a, b, c, d, inx[8], S11, 0x698098d8u);
    FF(d, a, b, c, inx[9], S12, 0x8b44f7afu);
    FF(c, d, a, b, inx[10], S13, 0xffff5bb1u);
    FF(b, c, d, a, inx[11], S14, 0x895cd7beu);
    FF(a, b, c, d, inx[12], S11, 0x6b901122u);
    FF(d, a, b, c, inx[13], S12, 0xfd987193u);
    FF(c, d, a, b, inx[14], S13, 0xa679438eu);
    FF(b, c, d, a, inx[15], S14, 0x49b40821u);

    // Round 2
    GG(a, b, c, d, inx[1], S21, 0xf61e2562u);
    // In this round the word index advances by 5 modulo 16: 1, 6, 11, then 16 wraps to 0.
    GG(d, a, b, c, inx[6], S22, 0xc040b340u);
    GG(c, d, a, b, inx[11], S23, 0x265e5a51u);
    GG(b, c, d, a, inx[0], S24, 0xe9b6c7aau);
    GG(a, b, c, d, inx[5], S21, 0xd62f105du);
    GG(d, a, b, c, inx[10], S22, 0x02441453u);
    GG(c, d, a, b, inx[15], S23, 0xd8a1e681u);
    GG(b, c, d, a, inx[4], S24, 0xe7d3fbc8u);
    GG(a, b, c, d, inx[9], S21, 0x21e1cde6u);
    GG(d, a, b, c, inx[14], S22, 0xc33707d6u);
    GG(c, d, a, b, inx[3], S23, 0xf4d50d87u);
    GG(b, c, d, a, inx[8], S24, 0x455a14edu);
    GG(a, b, c, d, inx[13], S21, 0xa9e3e905u);
    GG(d, a, b, c, inx[2], S22, 0xfcefa3f8u);
    GG(c, d, a, b, inx[7], S23, 0x676f02d9u);
    GG(b, c, d, a, inx[12], S24, 0x8d2a4c8au);

    // Round 3
    HH(a, b, c, d, inx[5], S31, 0xfffa3942u);
    // Here it advances by 3: 5, 8, 11, 14, then 17 wraps to 1.
    HH(d, a, b, c, inx[8], S32, 0x8771f681u);
    HH(c, d, a, b, inx[11], S33, 0x6d9d6122u);
    HH(b, c, d, a, inx[14], S34, 0xfde5380cu);
    HH(a, b, c, d, inx[1], S31, 0xa4beea44u);
    HH(d, a, b, c, inx[4], S32, 0x4bdecfa9u);
    HH(c, d, a, b, inx[7], S33, 0xf6bb4b60u);
    HH(b, c, d, a, inx[10], S34, 0xbebfbc70u);
    HH(a, b, c, d, inx[13], S31, 0x289b7ec6u);
    HH(d, a, b, c, inx[0], S32, 0xeaa127fau);
    HH(c, d, a, b, inx[3], S33, 0xd4ef3085u);
    HH(b, c, d, a, inx[6], S34, 0x04881d05u);
    HH(a, b, c, d, inx[9], S31, 0xd9d4d039u);
    HH(d, a, b, c, inx[12], S32, 0xe6db99e5u);
    HH(c, d, a, b, inx[15], S33, 0x1fa27cf8u);
    HH(b, c, d, a, inx[2], S34, 0xc4ac5665u);

    // Round 4
    II(a, b, c, d, inx[0], S41, 0xf4292244u);
    // Here it advances by 7: 0, 7, 14, then 21 wraps to 5.
    II(d, a, b, c, inx[7], S42, 0x432aff97u);
    II(c, d, a, b, inx[14], S43, 0xab9423a7u);
    II(b, c, d, a, inx[5], S44, 0xfc93a039u);
    II(a, b, c, d, inx[12], S41, 0x655b59c3u);
    II(d, a, b, c, inx[3], S42, 0x8f0ccc92u);
    II(c, d, a, b, inx[10], S43, 0xffeff47du);
    II(b, c, d, a, inx[1], S44, 0x85845dd1u);
    II(a, b, c, d, inx[8], S41, 0x6fa87e4fu);
    II(d, a, b, c, inx[15], S42, 0xfe2ce6e0u);
    II(c, d, a, b, inx[6], S43, 0xa3014314u);
    II(b, c, d, a, inx[13], S44, 0x4e0811a1u);
    II(a, b, c, d, inx[4], S41, 0xf7537e82u);
    II(d, a, b, c, inx[11], S42, 0xbd3af235u);
    II(c, d, a, b, inx[2], S43, 0x2ad7d2bbu);
    II(b, c, d, a, inx[9], S44, 0xeb86d391u);

    // Adding the old state, modulo 2^32, chains this block to the ones before it.
    buf[0] += a;
    buf[1] += b;
    buf[2] += c;
    buf[3] += d;
}

}  // namespace cloud
