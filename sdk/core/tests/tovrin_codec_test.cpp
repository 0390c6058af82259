/*
 * Pins the exact output of _TovrinCodec_, a set of static conversions: digests, Base64,
 * little-endian numbers, hex and octal text, and the game code built from several of them.
 * Published vectors and small hand-checked values fix letter case, padding and byte order, where a
 * change would otherwise pass unnoticed. Other tests settle which exception answers short or
 * malformed input, and the last one calls the functions from four threads at once.
 */
#include "sdk/core/tovrin_codec.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <thread>
#include <vector>

namespace cloud {
namespace {

using Bytes = std::vector<std::uint8_t>;

// MD5 text is upper case while SHA-256 text is lower case, so the two forms cannot be swapped in a
// comparison.
TEST(TovrinCodec, ToMd5IsUpperCaseRfc1321) {
    EXPECT_EQ(_TovrinCodec_::ToMd5(""), "D41D8CD98F00B204E9800998ECF8427E");
    EXPECT_EQ(_TovrinCodec_::ToMd5("message digest"), "F96B697D7CB7938D525A2F31AAF161D0");
    // The bytes of a text are its UTF-8 encoding.
    EXPECT_EQ(_TovrinCodec_::ToMd5("兌換"), _TovrinCodec_::ToMd5("\xe5\x85\x8c\xe6\x8f\x9b"));
}

TEST(TovrinCodec, StringHexSha256MatchesFips180Vectors) {
    struct Case {
        std::string input;
        const char* digest;
    };
    // The inputs are chosen by length. The 56-byte text does not fit one 64-byte block, because
    // the marker byte and the 8-byte length bring it to 65, so padding needs a second block. The
    // last input spans thousands of blocks.
    const Case cases[] = {
        {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
         "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
        {"abcdefghbcdefghicdefghijdefghijkefghijklfghijklmghijklmnhijklmnoijklmnopjklmnopqklmnop"
         "qrlmnopqrsmnopqrstnopqrstu",
         "cf5b16a778af8380036ce59e7b0492370b249b11e8f07a51afac45037afee9d1"},
        {std::string(1000000, 'a'),
         "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(_TovrinCodec_::StringHexSha256(c.input), c.digest)
            << "input of " << c.input.size() << " bytes";
    }
}

TEST(TovrinCodec, ToBase64IsPaddedStandardAlphabetWithoutLineBreaks) {
    // Lengths 0 to 6 cover each remainder by three: one byte left over gives two characters and
    // "==", two give three characters and "=". The last input splits into the values 62, 63, 63
    // and 62, which reach both symbols of the alphabet, and its bytes above 0x7f must not be taken
    // as negative.
    const std::pair<std::string, std::string> cases[] = {
        {"", ""},
        {"f", "Zg=="},
        {"fo", "Zm8="},
        {"foo", "Zm9v"},
        {"foob", "Zm9vYg=="},
        {"fooba", "Zm9vYmE="},
        {"foobar", "Zm9vYmFy"},
        {"\xfb\xff\xfe", "+//+"},
    };
    for (const auto& [input, expected] : cases) {
        EXPECT_EQ(_TovrinCodec_::ToBase64(input), expected) << input;
    }
    // 300 bytes are 100 groups of three, so 400 characters without padding, well past the 76 at
    // which MIME encoders break a line.
    const std::string longText = _TovrinCodec_::ToBase64(std::string(300, 'x'));
    EXPECT_EQ(longText.size(), 400u);
    EXPECT_EQ(longText.find('\n'), std::string::npos);
}

TEST(TovrinCodec, LittleEndianForms) {
    EXPECT_EQ(_TovrinCodec_::UInt32ToBytes(1), (std::array<std::uint8_t, 4>{1, 0, 0, 0}));
    EXPECT_EQ(_TovrinCodec_::UInt32ToBytes(0x12345678u),
              (std::array<std::uint8_t, 4>{0x78, 0x56, 0x34, 0x12}));

    const Bytes packet{0x08, 0x00, 0x10, 0x00, 0x01, 0x00, 0x00, 0x00};
    // Without an offset the number is read at byte 4, where 01 00 00 00 gives 1. Offset 0 reads 08
    // 00 10 00 instead, giving 0x00100008.
    EXPECT_EQ(_TovrinCodec_::ToChannelID(packet), 1u);
    EXPECT_EQ(_TovrinCodec_::ToChannelID(packet, 0), 0x00100008u);
    EXPECT_EQ(_TovrinCodec_::ToChannelID(Bytes{0, 0, 0, 0xff, 0xfe, 0xff, 0xff, 0x7f}, 4),
              0x7ffffffeu);

    EXPECT_EQ(_TovrinCodec_::BytesToInt64(Bytes(8, 0xff), 0), -1);
    // Offset 1 skips the 9, and the byte 1 that follows becomes the lowest byte of the result.
    EXPECT_EQ(_TovrinCodec_::BytesToInt64(Bytes{9, 1, 2, 3, 4, 5, 6, 7, 8}, 1), 0x0807060504030201);
    // The last byte is the highest, so 0x80 there sets only the sign bit.
    EXPECT_EQ(_TovrinCodec_::BytesToInt64(Bytes{0, 0, 0, 0, 0, 0, 0, 0x80}, 0), INT64_MIN);
}

TEST(TovrinCodec, ShortArraysAreRefused) {
    // The default offset of 4 needs eight bytes in all, and seven are one short.
    EXPECT_THROW(_TovrinCodec_::ToChannelID(Bytes{1, 2, 3, 4, 5, 6, 7}), std::out_of_range);
    EXPECT_THROW(_TovrinCodec_::ToChannelID(Bytes{1, 2, 3, 4}, 1), std::out_of_range);
    // SIZE_MAX plus 4 wraps round to 3, which would pass a check that adds the offset to the
    // length. The check has to be written so that it cannot wrap.
    EXPECT_THROW(_TovrinCodec_::ToChannelID(Bytes{1, 2, 3, 4}, SIZE_MAX), std::out_of_range);
    EXPECT_THROW(_TovrinCodec_::BytesToInt64(Bytes(8, 0), 1), std::out_of_range);
}

TEST(TovrinCodec, BytesToHexIsLowerCaseWithoutSeparators) {
    // A byte below 0x10 keeps its leading zero, so the text has two digits per byte.
    EXPECT_EQ(_TovrinCodec_::BytesToHex(Bytes{0x0a, 0xff}), "0aff");
    EXPECT_EQ(_TovrinCodec_::BytesToHex(Bytes{}), "");
    EXPECT_EQ(_TovrinCodec_::BytesToHex(Bytes{0x00, 0x10, 0xab}), "0010ab");
}

TEST(TovrinCodec, HexToOct) {
    // Leading zeros vanish from the output, yet zero itself gives "0". For example, 1ff is 511,
    // which is 777 in octal. The 12-digit input is accepted because the limit is on the value and
    // not on the number of digits.
    const std::pair<const char*, const char*> cases[] = {
        {"00000008", "10"},
        {"00000000", "0"},
        {"ffffffff", "37777777777"},
        {"FFFFFFFF", "37777777777"},
        {"80000000", "20000000000"},
        {"1", "1"},
        {"7", "7"},
        {"1ff", "777"},
        {"000000000008", "10"},
    };
    for (const auto& [hex, oct] : cases) {
        EXPECT_EQ(_TovrinCodec_::HexToOct(hex), oct) << hex;
    }
}

TEST(TovrinCodec, HexToOctRefusesWhatIsNotA32BitHexNumber) {
    // The value 100000000 is 2 to the power of 32, one more than fits. The prefix, the sign and
    // the leading space are forms that strtoul would accept, so they need a refusal of their own.
    for (const char* bad : {"", "100000000", "0x10", "12g4", "-1", " 1", "ffffffff0"}) {
        EXPECT_THROW(_TovrinCodec_::HexToOct(bad), std::invalid_argument) << '"' << bad << '"';
    }
}

TEST(TovrinCodec, GameCodeIsMd5OfDashFreeLowerGuidAndCertificateHex) {
    Bytes cert(128);
    for (std::size_t i = 0; i < cert.size(); ++i) {
        // The bytes fall from 255 to 128: they all differ, so a changed order shows in the digest,
        // and they all have the top bit set, so sign extension would show too.
        cert[i] = static_cast<std::uint8_t>(255 - i);
    }
    const std::string lowerPlain = "0f8fad5bd9cb469fa16570867728950e";
    const std::string upperDashed = "0F8FAD5B-D9CB-469F-A165-70867728950E";

    const std::string code = _TovrinCodec_::FormalFormatGamecode(upperDashed, cert);
    EXPECT_EQ(code, _TovrinCodec_::FormalFormatGamecode(lowerPlain, cert));
    // Spells out the recipe: the plain lower-case GUID first, then the certificate as lower-case
    // hex, hashed as one text.
    EXPECT_EQ(code, _TovrinCodec_::ToMd5(lowerPlain + _TovrinCodec_::BytesToHex(cert)));
    EXPECT_EQ(code.size(), 32u);
    EXPECT_EQ(code.find_first_not_of("0123456789ABCDEF"), std::string::npos);

    Bytes otherCert = cert;
    // Changing one bit of the final byte shows that the certificate is hashed to its end.
    otherCert[127] ^= 1;
    EXPECT_NE(code, _TovrinCodec_::FormalFormatGamecode(lowerPlain, otherCert));
}

// The text need not look like a GUID: "A-B-C" loses its dashes, becomes "abc" and is hashed as it
// is.
TEST(TovrinCodec, GameCodeOfAKnownText) {
    // MD5("abc") is a known vector; no certificate adds nothing to the text.
    EXPECT_EQ(_TovrinCodec_::FormalFormatGamecode("A-B-C", {}), "900150983CD24FB0D6963F7D28E17F72");
}

bool isUpperMd5(const std::string& s) {
    // The length check is needed as well, since an empty string has no wrong character either.
    return s.size() == 32 && s.find_first_not_of("0123456789ABCDEF") == std::string::npos;
}

TEST(TovrinCodec, PseudoMd5IsAnUpperCaseDigestThatDiffersOnEveryCall) {
    std::set<std::string> seen;
    for (int i = 0; i < 200; ++i) {
        const std::string tag = _TovrinCodec_::PseudoMd5();
        ASSERT_TRUE(isUpperMd5(tag)) << tag;
        seen.insert(tag);
    }
    // The set drops duplicates, so a single repeated value would leave fewer than 200.
    EXPECT_EQ(seen.size(), 200u);
}

TEST(TovrinCodec, SafeFromManyThreadsAtOnce) {
    std::vector<std::thread> threads;
    // Each thread writes only its own element, so the counters need no lock and are read after the
    // joins.
    std::vector<int> failures(4, 0);
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([t, &failures] {
            for (int i = 0; i < 200; ++i) {
                if (_TovrinCodec_::ToMd5("abc") != "900150983CD24FB0D6963F7D28E17F72" ||
                    !isUpperMd5(_TovrinCodec_::PseudoMd5()) ||
                    _TovrinCodec_::StringHexSha256("abc").substr(0, 8) != "ba7816bf") {
                    ++failures[t];
                }
            }
        });
    }
    for (auto& thread : threads) {
        thread.join();
    }
    EXPECT_EQ(failures, std::vector<int>(4, 0));
}

}  // namespace
}  // namespace cloud
