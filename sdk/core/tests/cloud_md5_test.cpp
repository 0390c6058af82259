/*
 * Checks the MD5 class against published vectors and against OpenSSL as an independent reference,
 * then pins its behaviour at the edges: piecewise input, prefix lengths, the carry of the bit
 * count and reuse of an object. Digests are compared as hex text so that a failure is readable.
 * Each message gets a new CloudMD5, because an object keeps its state after a digest.
 */
#include "sdk/core/cloud_md5.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <random>
#include <string>
#include <vector>

#include "sdk/core/tovrin_codec.h"

namespace cloud {
namespace {

std::vector<std::uint8_t> bytes(const std::string& s) {
    return {s.begin(), s.end()};
}

std::string hexOf(const CloudMD5::Digest& d) {
    return _TovrinCodec_::BytesToHex(d);
}

// Uses EXPECT because gtest's ASSERT macros need a function that returns void; on failure the
// caller still gets whatever is in out.
CloudMD5::Digest opensslMd5(const std::vector<std::uint8_t>& msg) {
    CloudMD5::Digest out{};
    unsigned int length = 0;
    EXPECT_EQ(EVP_Digest(msg.data(), msg.size(), out.data(), &length, EVP_md5(), nullptr), 1);
    EXPECT_EQ(length, 16u);
    return out;
}

struct Vector {
    const char* message;
    const char* digest;
};

// The test suite of RFC 1321, appendix A.5.
const Vector kRfc1321[] = {
    {"", "d41d8cd98f00b204e9800998ecf8427e"},
    {"a", "0cc175b9c0f1b6a831c399e269772661"},
    {"abc", "900150983cd24fb0d6963f7d28e17f72"},
    {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
    {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
    {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789",
     "d174ab98d277d9f5a5611c2c9f419d9f"},
    {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
     "57edf4a22be3c955ac49da2e2107b67a"},
};

TEST(CloudMD5, MatchesRfc1321Vectors) {
    for (const auto& v : kRfc1321) {
        CloudMD5 md5;
        EXPECT_EQ(hexOf(md5.ComputeHash(bytes(v.message))), v.digest) << '"' << v.message << '"';
    }
}

// The fixed seed makes every run hash the same inputs. Lengths 0 to 200 cross several 64-byte
// blocks and the points where the padding needs an extra one.
TEST(CloudMD5, MatchesOpenSslOnRandomInputsOfEveryLengthUpTo200) {
    std::mt19937 generator(12345);
    std::uniform_int_distribution<int> byte(0, 255);
    for (std::size_t length = 0; length <= 200; ++length) {
        for (int sample = 0; sample < 4; ++sample) {
            std::vector<std::uint8_t> msg(length);
            for (auto& b : msg) {
                b = static_cast<std::uint8_t>(byte(generator));
            }
            CloudMD5 md5;
            ASSERT_EQ(hexOf(md5.ComputeHash(msg)), hexOf(opensslMd5(msg))) << "length " << length;
        }
    }
}

TEST(CloudMD5, PiecewiseUpdatesAcrossBlockBoundariesEqualOneShot) {
    std::vector<std::uint8_t> msg(1000);
    for (std::size_t i = 0; i < msg.size(); ++i) {
        msg[i] = static_cast<std::uint8_t>(i * 7 + 3);
    }
    const auto expected = opensslMd5(msg);
    // The sizes sit around the critical points: after 55 bytes the padding and the 8-byte length
    // still fit into the block, after 56 they do not, and 64 is a full block. 999 leaves a last
    // piece of one byte.
    for (std::size_t piece : {1u, 3u, 55u, 56u, 63u, 64u, 65u, 127u, 999u}) {
        CloudMD5 md5;
        for (std::size_t offset = 0; offset < msg.size(); offset += piece) {
            const std::size_t take = std::min(piece, msg.size() - offset);
            md5.MD5Update(std::span(msg).subspan(offset), take);
        }
        md5.MD5Final();
        EXPECT_EQ(hexOf(md5.mdc_digest), hexOf(expected)) << "piece " << piece;
    }
}

// The first three bytes of "abcdef" are "abc", so the digest is the published one for "abc".
TEST(CloudMD5, PrefixLengthHashesOnlyThePrefix) {
    const auto msg = bytes("abcdef");
    CloudMD5 md5;
    EXPECT_EQ(hexOf(md5.ComputeHash(msg, 3)), "900150983cd24fb0d6963f7d28e17f72");
}

TEST(CloudMD5, PrefixLengthBeyondTheArrayIsRefused) {
    const auto msg = bytes("abc");
    CloudMD5 md5;
    EXPECT_THROW(md5.ComputeHash(msg, 4), std::out_of_range);
}

TEST(CloudMD5, BitCountCarriesIntoTheHighWord) {
    CloudMD5 md5;
    md5.mdc_i = {0xfffffe00u, 0};  // a whole number of blocks, 512 bits short of 2^32
    const std::vector<std::uint8_t> block(64, 0x5a);
    // 64 bytes add 512 bits: 0xfffffe00 + 0x200 is 2^32, so the low word wraps to 0 and the high
    // word takes the carry.
    md5.MD5Update(block, block.size());
    EXPECT_EQ(md5.mdc_i[0], 0u);
    EXPECT_EQ(md5.mdc_i[1], 1u);
}

// ComputeHash does not start afresh on a used object, so the same input gives a different result
// the second time. Take a new object for each message.
TEST(CloudMD5, SecondComputeHashOnOneInstanceIsNotTheDigestOfItsArgument) {
    CloudMD5 md5;
    md5.ComputeHash(bytes("abc"));
    EXPECT_NE(hexOf(md5.ComputeHash(bytes("abc"))), "900150983cd24fb0d6963f7d28e17f72");
}

TEST(CloudMD5, RotationAndSelectionFunctions) {
    EXPECT_EQ(CloudMD5::RotateLeft(0x80000001u, 1), 0x00000003u);
    EXPECT_EQ(CloudMD5::RotateLeft(0x12345678u, 0), 0x12345678u);
    // Shifting a 32-bit value by 32 is undefined in C++, so a rotation by 0 or 32 must not rest on
    // a plain pair of shifts.
    EXPECT_EQ(CloudMD5::RotateLeft(0x12345678u, 32), 0x12345678u);
    // F selects y where x is set, z elsewhere; G selects x where z is set, y elsewhere.
    EXPECT_EQ(CloudMD5::F(0xff00ff00u, 0x12345678u, 0x9abcdef0u), 0x12bc56f0u);
    // Byte by byte, the mask ff 00 ff 00 takes 12 from x, bc from y, 56 from x and f0 from y.
    EXPECT_EQ(CloudMD5::G(0x12345678u, 0x9abcdef0u, 0xff00ff00u), 0x12bc56f0u);
}

}  // namespace
}  // namespace cloud
