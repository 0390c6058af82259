/*
 * Checks the codec functions for digests, hex to octal, percent escapes, UTF-8, identifiers,
 * comparisons and random text. Inputs go straight into the functions, and the results are compared
 * with fixed texts or with a value built from other codec functions. Malformed input is expected
 * to give an empty optional or false. The tests share no state, so their order does not matter.
 */
#include "backend/codec/codec.h"

#include <gtest/gtest.h>

#include <vector>

namespace cloudd::codec {
namespace {

TEST(Codec, DigestsMatchPublishedVectors) {
    EXPECT_EQ(md5HexUpper(""), "D41D8CD98F00B204E9800998ECF8427E");
    EXPECT_EQ(md5HexUpper("abc"), "900150983CD24FB0D6963F7D28E17F72");
    EXPECT_EQ(sha256HexLower("abc"),
              "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
}

// ffffffff is 32 one bits, ten groups of three with two bits over, hence a 3 and ten 7s. 100000000
// needs a 33rd bit and gives no result, as do empty text and a digit outside hex.
TEST(Codec, HexToOctTable) {
    struct Case {
        const char* hex;
        std::optional<std::string> oct;
    };
    const std::vector<Case> cases{{"00000008", "10"},
                                  {"00000000", "0"},
                                  {"ffffffff", "37777777777"},
                                  {"1", "1"},
                                  {"0000000123456789", std::nullopt /* 36 bits */},
                                  {"", std::nullopt},
                                  {"12g4", std::nullopt},
                                  {"100000000", std::nullopt}};
    for (const auto& c : cases)
        EXPECT_EQ(hexToOct(c.hex), c.oct) << c.hex;
    EXPECT_EQ(hexToOct("000000000000000a"), "12");  // leading zeros do not count as bits
}

// The character is three bytes in UTF-8, so it becomes three escapes. Decoding takes hex digits of
// either case, and its flag decides whether "+" means a space. An escape that is cut short or not
// hex fails the whole text.
TEST(Codec, PercentEncodingIsRfc3986WithUpperCaseDigits) {
    EXPECT_EQ(percentEncode("胡"), "%E8%83%A1");
    EXPECT_EQ(percentEncode("a-b._~ @"), "a-b._~%20%40");
    EXPECT_EQ(percentDecode("%e8%83%A1", false), "胡");
    EXPECT_EQ(percentDecode("a+b", true), "a b");
    EXPECT_EQ(percentDecode("a+b", false), "a+b");
    EXPECT_FALSE(percentDecode("%4", false));
    EXPECT_FALSE(percentDecode("%zz", false));
    EXPECT_FALSE(percentDecode("abc%", false));
}

// A text passes when it holds an escape and is just what percentEncode would give: %e8%83%a1
// decodes, but encoding the result again gives %E8%83%A1.
TEST(Codec, CanonicalEscapeRecognisesOnlyExactEscapes) {
    EXPECT_TRUE(isCanonicalEscape("%E8%83%A1"));
    EXPECT_FALSE(isCanonicalEscape("Level"));      // nothing escaped
    EXPECT_FALSE(isCanonicalEscape("%e8%83%a1"));  // lower-case digits are not ours
    EXPECT_FALSE(isCanonicalEscape("100%OFF"));    // not an escape at all
    EXPECT_FALSE(isCanonicalEscape("a%40b@"));     // "@" would have been escaped
}

// The refused bytes are two of a three-byte character, "/" spelt in two bytes, U+D800, and a byte
// that no UTF-8 text contains.
TEST(Codec, Utf8Validation) {
    EXPECT_TRUE(isValidUtf8("胡蘿蔔 abc"));
    EXPECT_FALSE(isValidUtf8("\xe8\x83"));      // cut short
    EXPECT_FALSE(isValidUtf8("\xc0\xaf"));      // overlong
    EXPECT_FALSE(isValidUtf8("\xed\xa0\x80"));  // surrogate
    EXPECT_FALSE(isValidUtf8("\xff"));
}

TEST(Codec, GameCodeIgnoresDashesAndCase) {
    std::vector<std::uint8_t> cert(128);
    // The cast wraps the values: byte 36 is 252 and byte 37 is 259 - 256 = 3.
    for (std::size_t i = 0; i < cert.size(); ++i)
        cert[i] = static_cast<std::uint8_t>(i * 7);
    std::string a = gameCode("3F2504E0-4F89-11D3-9A0C-0305E82C3301", cert);
    std::string b = gameCode("3f2504e04f8911d39a0c0305e82c3301", cert);
    EXPECT_EQ(a, b);
    EXPECT_EQ(a, md5HexUpper("3f2504e04f8911d39a0c0305e82c3301" + bytesToHexLower(cert)));
    // One flipped bit in the certificate must change the code, so the code depends on more than
    // the GUID.
    cert[0] ^= 1;
    EXPECT_NE(gameCode("3f2504e04f8911d39a0c0305e82c3301", cert), a);
}

// Spaces inside the id go as well as those around it. The outer hash is taken over the 64 hex
// characters of the inner one, not over its 32 raw bytes.
TEST(Codec, VerifierIsDoubleSha256OfNormalisedIdAndPassword) {
    EXPECT_EQ(normaliseUserId(" Ab C\r\n"), "abc");
    EXPECT_EQ(passwordVerifier("abc", "pw"), sha256HexLower(sha256HexLower("abcpw")));
}

// The hyphens are required and kept here, while gameCode also takes a GUID without them.
TEST(Codec, GuidNormalisation) {
    EXPECT_EQ(normaliseGuid("3F2504E0-4F89-11D3-9A0C-0305E82C3301"),
              "3f2504e0-4f89-11d3-9a0c-0305e82c3301");
    EXPECT_FALSE(normaliseGuid("3F2504E04F8911D39A0C0305E82C3301"));
    EXPECT_FALSE(normaliseGuid("3F2504E0-4F89-11D3-9A0C-0305E82C330G"));
    EXPECT_FALSE(normaliseGuid("' OR 1=1 --"));
    // 36 characters, but a hyphen out of place or missing.
    EXPECT_FALSE(normaliseGuid("3F2504E04-F89-11D3-9A0C-0305E82C3301"));
    EXPECT_FALSE(normaliseGuid("3F2504E0-4F89-11D3-9A0C00305E82C3301"));
}

// Each pair goes through both functions: `exact` is the answer of the plain comparison, `hex` of
// the one that folds hex letters. Different lengths are unequal whichever side is shorter. Only
// results are checked, not timing.
TEST(Codec, ConstantTimeComparisons) {
    struct Case {
        const char* a;
        const char* b;
        bool exact;
        bool hex;
    };
    const std::vector<Case> cases{{"", "", true, true},
                                  {"0af9", "0af9", true, true},
                                  {"0af9", "0AF9", false, true},
                                  {"0aF9", "0Af9", false, true},
                                  {"0af9", "0af8", false, false},
                                  {"0af9", "0af", false, false},
                                  {"0af", "0af9", false, false},
                                  // Only hex letters fold: "g" and "G" stay different.
                                  {"g1", "G1", false, false},
                                  {"z", "Z", false, false}};
    for (const auto& c : cases) {
        EXPECT_EQ(constantTimeEqual(c.a, c.b), c.exact) << c.a << " / " << c.b;
        EXPECT_EQ(constantTimeEqualHex(c.a, c.b), c.hex) << c.a << " / " << c.b;
    }
}

TEST(Codec, RandomTextsUseTheirAlphabetAndDiffer) {
    std::string a = randomText(64, "xyz");
    EXPECT_EQ(a.size(), 64u);
    EXPECT_EQ(a.find_first_not_of("xyz"), std::string::npos);
    EXPECT_NE(randomHex(16), randomHex(16));
    // The argument counts bytes, and each byte gives two digits.
    EXPECT_EQ(randomHex(16).size(), 32u);
}

}  // namespace
}  // namespace cloudd::codec
