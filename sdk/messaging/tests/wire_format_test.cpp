// The wire format as bytes: built packets byte for byte, received packets of every
// command (whole, truncated, unknown), the delay arithmetic and the handshake texts.
// The proof is checked against known answers worked out apart from this code (the
// cross-check with the server's side is in tests/integration).

#include "sdk/messaging/wire_format.h"

#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace cloud::wire {
namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes bytesOf(std::string_view text) {
    return Bytes(text.begin(), text.end());
}

// UTF-8 of one code point below U+10000, written out here rather than taken from
// the code under test.
std::string utf8(char32_t cp) {
    std::string out;
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xc0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3f));
    } else {
        out += static_cast<char>(0xe0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3f));
        out += static_cast<char>(0x80 | (cp & 0x3f));
    }
    return out;
}

Bytes built(std::uint16_t cmd, std::uint32_t channel, std::int32_t delay,
            std::string_view message) {
    std::vector<std::uint8_t> buffer(kAssemblyBufferSize, 0xee);
    const std::size_t length =
        writeChannelPacket(buffer, cmd, channel, makePreamble(), delay, message);
    buffer.resize(length);
    return buffer;
}

std::uint16_t u16At(const Bytes& b, std::size_t at) {
    return static_cast<std::uint16_t>(b[at] | (b[at + 1] << 8));
}

TEST(WireFormat, PreambleIsTheLengthByteAndTheTwelveCodePoints) {
    std::string phrase;
    for (char32_t cp : {0x0F00, 0x0F58, 0x0F4E, 0x0F72, 0x0F54, 0x0F51, 0x0F58, 0x0F7A, 0x0F67,
                        0x0F71, 0x0F74, 0x0F83}) {
        phrase += utf8(cp);
    }
    const Bytes preamble = makePreamble();
    ASSERT_EQ(preamble.size(), 37u);
    EXPECT_EQ(preamble[0], 0x24);
    EXPECT_EQ(std::string(preamble.begin() + 1, preamble.end()), phrase);
}

TEST(WireFormat, FixedPackets) {
    const auto answer = keepAliveAnswer();
    EXPECT_EQ(Bytes(answer.begin(), answer.end()), (Bytes{0x04, 0x00, 0x81, 0x00}));
    const auto subscribe = subscribePacket(0x0a0b0c0d);
    EXPECT_EQ(Bytes(subscribe.begin(), subscribe.end()),
              (Bytes{0x08, 0x00, 0x10, 0x00, 0x0d, 0x0c, 0x0b, 0x0a}));
}

TEST(WireFormat, ChannelPacketLayoutByteForByte) {
    const Bytes packet = built(kChannelMessage, 0x01020304, 300, "hi");
    Bytes expected{49, 0, 32, 0, 0x04, 0x03, 0x02, 0x01};
    const Bytes preamble = makePreamble();
    expected.insert(expected.end(), preamble.begin(), preamble.end());
    expected.push_back(300 & 0xff);
    expected.push_back(300 >> 8);
    expected.push_back('h');
    expected.push_back('i');
    EXPECT_EQ(packet, expected);

    const Bytes closeTime = built(kCloseTimeMessage, 7, 0, "x");
    EXPECT_EQ(u16At(closeTime, 2), 48);
}

struct CutCase {
    std::size_t textBytes;
    std::size_t packetLength;
    std::size_t keptBytes;
};

class ChannelPacketCut : public ::testing::TestWithParam<CutCase> {};

TEST_P(ChannelPacketCut, LengthAndKeptText) {
    const CutCase c = GetParam();
    std::string text(c.textBytes, 'a');
    for (std::size_t i = 0; i < text.size(); ++i) {
        text[i] = static_cast<char>('a' + i % 26);
    }
    const Bytes packet = built(kChannelMessage, 9, 0, text);
    ASSERT_EQ(packet.size(), c.packetLength);
    EXPECT_EQ(u16At(packet, 0), c.packetLength);
    EXPECT_LE(packet.size(), kMaxPacketSize);
    EXPECT_EQ(std::string(packet.begin() + 47, packet.end()), text.substr(0, c.keptBytes));
}

INSTANTIATE_TEST_SUITE_P(Sizes, ChannelPacketCut,
                         ::testing::Values(CutCase{0, 47, 0}, CutCase{1, 48, 1},
                                           CutCase{1353, 1400, 1353}, CutCase{1354, 1399, 1352},
                                           CutCase{1355, 1399, 1352}, CutCase{2000, 1399, 1352}));

TEST(WireFormat, TheCutMayFallInsideACharacterAndTheReceiverRepairsIt) {
    // One ASCII byte, then two-byte characters: the 1352 kept bytes end on a lead byte.
    std::string text = "a";
    while (text.size() < 1360) {
        text += utf8(0x00e9);
    }
    const Bytes packet = built(kChannelMessage, 9, 0, text);
    ASSERT_EQ(packet.size(), 1399u);
    EXPECT_EQ(packet.back(), 0xc3);  // a lead byte without its continuation
    const auto parsed = parsePacket(packet);
    const auto* message = std::get_if<ChannelMessage>(&parsed);
    ASSERT_NE(message, nullptr);
    EXPECT_EQ(message->text.substr(message->text.size() - 3), "\xef\xbf\xbd");
    EXPECT_EQ(message->text.substr(0, 1351), text.substr(0, 1351));
}

TEST(WireFormat, DelayField) {
    EXPECT_EQ(delayField(0), 0);
    EXPECT_EQ(delayField(65535), 65535);
    EXPECT_EQ(delayField(65536 + 464), 464);  // the low 16 bits
    EXPECT_EQ(delayField(-1), 0);
    const Bytes packet = built(kChannelMessage, 1, 70000, "");
    EXPECT_EQ(u16At(packet, 45), 70000 & 0xffff);
}

Bytes header(std::uint16_t length, std::uint16_t cmd) {
    return Bytes{static_cast<std::uint8_t>(length & 0xff), static_cast<std::uint8_t>(length >> 8),
                 static_cast<std::uint8_t>(cmd & 0xff), static_cast<std::uint8_t>(cmd >> 8)};
}

Bytes feedback(std::uint16_t lengthField, std::uint32_t channel, std::uint32_t result) {
    Bytes p = header(lengthField, kSubscriptionFeedback);
    for (std::uint32_t v : {channel, result}) {
        for (int i = 0; i < 4; ++i) {
            p.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
        }
    }
    return p;
}

// `packet` cut short by its last byte.
Bytes withoutLastByte(const Bytes& packet) {
    return Bytes(packet.begin(), packet.end() - 1);
}

Bytes delayProbe(std::uint8_t flag, std::int64_t ticks) {
    Bytes p = header(13, kDelayProbe);
    p.push_back(flag);
    for (int i = 0; i < 8; ++i) {
        p.push_back(static_cast<std::uint8_t>(static_cast<std::uint64_t>(ticks) >> (8 * i)));
    }
    return p;
}

TEST(WireFormat, ParsesEachReceivedCommand) {
    EXPECT_TRUE(std::holds_alternative<KeepAliveProbe>(parsePacket(header(4, 128))));
    EXPECT_TRUE(std::holds_alternative<KeepAliveProbe>(parsePacket(header(4, 129))));

    const auto probe = parsePacket(delayProbe(0, -2));
    ASSERT_TRUE(std::holds_alternative<DelayProbe>(probe));
    EXPECT_EQ(std::get<DelayProbe>(probe).flag, 0);
    EXPECT_EQ(std::get<DelayProbe>(probe).ticks, -2);

    const auto fb = parsePacket(feedback(12, 0x11223344, 5));
    ASSERT_TRUE(std::holds_alternative<SubscriptionFeedback>(fb));
    EXPECT_EQ(std::get<SubscriptionFeedback>(fb).channel, 0x11223344u);
    EXPECT_EQ(std::get<SubscriptionFeedback>(fb).result, 5u);

    const auto message = parsePacket(built(kChannelMessage, 42, 1234, "héllo"));
    ASSERT_TRUE(std::holds_alternative<ChannelMessage>(message));
    EXPECT_EQ(std::get<ChannelMessage>(message).channel, 42u);
    EXPECT_EQ(std::get<ChannelMessage>(message).senderDelay, 1234);
    EXPECT_EQ(std::get<ChannelMessage>(message).text, "héllo");
}

TEST(WireFormat, ChannelMessagesWithAnyPreambleAndBytesPastTheLengthField) {
    // A server's preamble of 3 bytes, and two trailing bytes the length field excludes.
    Bytes p = header(0, kChannelMessage);
    for (int i = 0; i < 4; ++i) {
        p.push_back(i == 0 ? 5 : 0);
    }
    p.insert(p.end(), {3, 'x', 'y', 'z', 40, 0, 'o', 'k'});
    const auto length = static_cast<std::uint16_t>(p.size());
    p[0] = static_cast<std::uint8_t>(length);
    p.insert(p.end(), {'!', '!'});
    const auto parsed = parsePacket(p);
    ASSERT_TRUE(std::holds_alternative<ChannelMessage>(parsed));
    EXPECT_EQ(std::get<ChannelMessage>(parsed).channel, 5u);
    EXPECT_EQ(std::get<ChannelMessage>(parsed).senderDelay, 40);
    EXPECT_EQ(std::get<ChannelMessage>(parsed).text, "ok");
}

TEST(WireFormat, IgnoresShortTruncatedAndUnknownPackets) {
    const Bytes message = built(kChannelMessage, 42, 0, "hello");
    // The length field now points one byte past the end.
    const Bytes lengthPastEnd = withoutLastByte(message);
    Bytes preamblePastLength = message;
    preamblePastLength[8] = 200;  // 11 + 200 is more than the length field
    const Bytes shortDelay = withoutLastByte(delayProbe(0, 1));
    Bytes feedbackShortByField = feedback(11, 1, 1);
    const Bytes feedbackShortBytes = withoutLastByte(feedback(12, 1, 1));
    const std::vector<Bytes> ignored{
        Bytes{},
        Bytes{4, 0, 128},  // shorter than the header
        lengthPastEnd,
        preamblePastLength,
        Bytes{9, 0, 32, 0, 1, 0, 0, 0},  // no preamble length byte
        shortDelay,
        feedbackShortByField,
        feedbackShortBytes,
        header(8, kSubscribe),
        header(47, kCloseTimeMessage),
        header(4, 33),
        header(4, 200),
        header(4, 0),
    };
    for (std::size_t i = 0; i < ignored.size(); ++i) {
        EXPECT_TRUE(std::holds_alternative<IgnoredPacket>(parsePacket(ignored[i]))) << "case " << i;
    }
}

TEST(WireFormat, DelayIsRoundedHalfToEvenAndHeldInRange) {
    const std::int64_t now = 638000000000000000;
    EXPECT_EQ(delayMillisecondsSince(now - 15000, now), 2);  // 1.5 ms
    EXPECT_EQ(delayMillisecondsSince(now - 25000, now), 2);  // 2.5 ms
    EXPECT_EQ(delayMillisecondsSince(now - 35000, now), 4);  // 3.5 ms
    EXPECT_EQ(delayMillisecondsSince(now - 14999, now), 1);
    EXPECT_EQ(delayMillisecondsSince(now + 20000, now), -2);  // a server clock ahead
    EXPECT_EQ(delayMillisecondsSince(now - 700000000, now), 70000);
    EXPECT_EQ(delayMillisecondsSince(std::numeric_limits<std::int64_t>::min(), now),
              std::numeric_limits<std::int32_t>::max());
    EXPECT_EQ(delayMillisecondsSince(std::numeric_limits<std::int64_t>::max(), now),
              std::numeric_limits<std::int32_t>::min());
}

TEST(WireFormat, CombinedDelay) {
    EXPECT_EQ(combinedDelay(20, 40), 30);
    EXPECT_EQ(combinedDelay(0, 40), 0);
    EXPECT_EQ(combinedDelay(21, 0), 0);
    EXPECT_EQ(combinedDelay(3, 4), 3);
    EXPECT_EQ(combinedDelay(-5, 2), -1);  // toward zero
    EXPECT_EQ(combinedDelay(std::numeric_limits<std::int32_t>::max(), 65535), 1073774591);
}

TEST(WireFormat, DecodesUtf8ReplacingBrokenSequences) {
    EXPECT_EQ(decodeUtf8(bytesOf("兌換成功")), "兌換成功");
    EXPECT_EQ(decodeUtf8(Bytes{'a', 0xff, 'b'}),
              "a\xef\xbf\xbd"
              "b");
    EXPECT_EQ(decodeUtf8(Bytes{0xc0, 0xaf}), "\xef\xbf\xbd\xef\xbf\xbd");  // overlong
    EXPECT_EQ(decodeUtf8(Bytes{0xed, 0xa0, 0x80}),
              "\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd");  // a surrogate
}

TEST(WireFormat, ChallengeIsTheTextUpToTheFirstSlash) {
    EXPECT_EQ(challengeOf(bytesOf("abc123/rest/more")), "abc123");
    EXPECT_EQ(challengeOf(bytesOf("abc123")), "abc123");
    EXPECT_EQ(challengeOf(bytesOf("/x")), "");
}

// upper(SHA-256-hex(upper(SHA-256-hex("$" + challenge + "$" + h2)) + hex(certificate))),
// h2 = SHA-256-hex(SHA-256-hex(userid + password)): answers computed with another SHA-256.
TEST(WireFormat, ProofIsTheKnownAnswerOfTheChallengeResponse) {
    std::vector<std::uint8_t> cert(128);
    for (std::size_t i = 0; i < cert.size(); ++i) {
        cert[i] = static_cast<std::uint8_t>(i * 7 + 3);
    }
    struct Case {
        const char* challenge;
        const char* userid;
        const char* password;
        std::vector<std::uint8_t> cert;
        const char* proof;
    };
    const Case cases[] = {
        {"0123abcd", "player1", "Secret pw", cert,
         "AB7756B2824AD8C8A3BA7514E4DD5C889CB9BD52EAA0BB24508F3C6E1F3A8055"},
        {"0123abce", "player1", "Secret pw", cert,
         "B08AA43A570020F33451BBBDEE198A8B01C3509067C3BEB33A7F97AE6C3F2A73"},
        // UTF-8 credentials, an empty challenge and no certificate bytes.
        {"",
         "玩家一",
         "密碼 ü",
         {},
         "B4600FD5C9F8AF9BF71EED6B761DE23EDDC33B1FAA3FA79BA6157B45D77CD6B9"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(challengeProof(c.challenge, c.userid, c.password, c.cert), c.proof)
            << "challenge '" << c.challenge << "'";
    }
    EXPECT_EQ(challengeAnswer("player1", "g-u-i-d", "P"), "{player1#g-u-i-d},{P}");
}

TEST(WireFormat, AcceptedVerdict) {
    const std::string token = "0123abcd4567ef01deadbeef00000008";
    const Verdict v = parseVerdict(bytesOf("+2/sess-9/1/77/" + token + " welcome back"));
    ASSERT_EQ(v.kind, Verdict::Kind::accepted);
    EXPECT_EQ(v.playerStatus, 2);
    EXPECT_EQ(v.ssn, "sess-9");
    EXPECT_EQ(v.ak1, "0123abcd");
    EXPECT_EQ(v.ak2, "4567ef01");
    EXPECT_EQ(v.ak3, "deadbeef");
    EXPECT_EQ(v.ak4, "00000008");
    EXPECT_EQ(v.ak4oct, "10");
    EXPECT_EQ(parseVerdict(bytesOf("+0/s/x/y/ffffffffffffffffffffffffffffffff")).ak4oct,
              "37777777777");
}

struct VerdictCase {
    const char* text;
    Verdict::Kind kind;
    std::int32_t deniedCode;
};

class VerdictVariants : public ::testing::TestWithParam<VerdictCase> {};

TEST_P(VerdictVariants, Kind) {
    const VerdictCase c = GetParam();
    const Verdict v = parseVerdict(bytesOf(c.text));
    EXPECT_EQ(v.kind, c.kind) << c.text;
    EXPECT_EQ(v.deniedCode, c.deniedCode) << c.text;
}

constexpr auto kDenied = Verdict::Kind::denied;
constexpr auto kUnreadable = Verdict::Kind::unreadable;
INSTANTIATE_TEST_SUITE_P(
    Texts, VerdictVariants,
    ::testing::Values(
        VerdictCase{"-5 bad password", kDenied, -5}, VerdictCase{"-250", kDenied, -250},
        VerdictCase{"7 later", kDenied, 7}, VerdictCase{"-113 unknown user", kDenied, -113},
        VerdictCase{"-2147483648", kDenied, std::numeric_limits<std::int32_t>::min()},
        VerdictCase{"+2/ssn", kUnreadable, 0},
        VerdictCase{"+2/ssn/1/2/0123abcd4567ef01deadbeef0000000", kUnreadable, 0},
        VerdictCase{"+two/ssn/1/2/0123abcd4567ef01deadbeef00000008", kUnreadable, 0},
        VerdictCase{"+2/ssn/1/2/0123abcd4567ef01deadbeef0000000g", kUnreadable, 0},
        VerdictCase{"+99999999999/s/1/2/0123abcd4567ef01deadbeef00000008", kUnreadable, 0},
        VerdictCase{"hello", kUnreadable, 0}, VerdictCase{"", kUnreadable, 0},
        VerdictCase{"0", kUnreadable, 0}, VerdictCase{"0 ok", kUnreadable, 0},
        VerdictCase{"99999999999", kUnreadable, 0}, VerdictCase{"-5x", kUnreadable, 0}));

// Random and mutated packets (run under the address sanitizer too): the parser reads
// only inside the packet, and what it hands on is well-formed.
TEST(WireFormat, ArbitraryBytesNeverReadOutsideThePacket) {
    std::mt19937 random(20261222);
    const Bytes valid = built(kChannelMessage, 42, 7, "兌換@拿鐵兌換券@1");
    for (int round = 0; round < 20000; ++round) {
        Bytes packet;
        if (round % 2 == 0) {
            packet.resize(random() % 64);
            for (auto& byte : packet) {
                byte = static_cast<std::uint8_t>(random());
            }
        } else {
            packet = valid;
            for (int flips = 1 + random() % 4; flips > 0; --flips) {
                packet[random() % packet.size()] = static_cast<std::uint8_t>(random());
            }
            packet.resize(random() % (packet.size() + 1));
        }
        // A copy of exactly that size, so reading past it is caught.
        const auto exact = std::make_unique<std::uint8_t[]>(packet.size() + 1);
        std::copy(packet.begin(), packet.end(), exact.get());
        const auto parsed = parsePacket(std::span<const std::uint8_t>(exact.get(), packet.size()));
        if (const auto* message = std::get_if<ChannelMessage>(&parsed)) {
            EXPECT_LE(message->text.size(), 3 * packet.size());
            EXPECT_EQ(decodeUtf8(bytesOf(message->text)), message->text);  // valid UTF-8
        }
        const auto verdict = parseVerdict(packet);
        if (verdict.kind == Verdict::Kind::accepted) {
            EXPECT_EQ(
                verdict.ak1.size() + verdict.ak2.size() + verdict.ak3.size() + verdict.ak4.size(),
                32u);
        }
    }
}

}  // namespace
}  // namespace cloud::wire
