/*
 * Checks the packet builders against literal bytes and the parser against built, hand-written and
 * random frames. Multi-byte fields are little-endian, and a frame starts with its own total length
 * and a command, two bytes each. `clientMessage()` supplies well-formed channel messages, which
 * several tests then damage one field at a time to reach a particular `Malformed` reason. A parsed
 * message points into the frame it came from, so the tests keep that frame in a named variable
 * while they read the fields.
 */
#include "backend/hub/packet.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace cloudd::hub {
namespace {

// The preamble clients put in front of the delay: 36 bytes of UTF-8.
const std::string kPhrase =
    "\u0F00\u0F58\u0F4E\u0F72\u0F54\u0F51\u0F58\u0F7A\u0F67\u0F71\u0F74\u0F83";

// The span borrows the string's storage, so the string must outlive it; `kPhrase` lives as long as
// the program.
std::span<const std::uint8_t> bytesOf(const std::string& text) {
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

// With the 36-byte preamble the fixed part is 4 + 4 + 1 + 36 + 2 = 47 bytes: header, channel,
// preamble length, preamble, delay. The text follows with no length of its own.
Bytes clientMessage(std::uint16_t cmd, std::uint32_t channel, std::uint16_t delay,
                    const std::string& text) {
    return makeChannelMessage(cmd, channel, bytesOf(kPhrase), delay, text);
}

TEST(PacketTest, ClientChannelMessageHasTheWireLayout) {
    ASSERT_EQ(kPhrase.size(), 36U);
    // Each byte of the channel and delay differs, so a swapped byte order would show up.
    const Bytes packet = clientMessage(command::channelMessage, 0x01020304, 0x0506, "hi");
    ASSERT_EQ(packet.size(), 47U + 2U);
    EXPECT_EQ(packet[0], 49);
    EXPECT_EQ(packet[1], 0);
    EXPECT_EQ(packet[2], 32);
    EXPECT_EQ(packet[3], 0);
    EXPECT_EQ((std::vector<std::uint8_t>(packet.begin() + 4, packet.begin() + 8)),
              (std::vector<std::uint8_t>{0x04, 0x03, 0x02, 0x01}));
    // The preamble length sits at offset 8 and the preamble fills 9 to 44, which puts the delay at
    // 45 and 46.
    EXPECT_EQ(packet[8], 36);
    EXPECT_EQ(packet[45], 0x06);
    EXPECT_EQ(packet[46], 0x05);
    EXPECT_EQ(packet[47], 'h');
    EXPECT_EQ(packet[48], 'i');
}

TEST(PacketTest, ParsesChannelAndCloseTimeMessages) {
    for (const std::uint16_t cmd : {command::channelMessage, command::closeTimeMessage}) {
        const Bytes packet = clientMessage(cmd, 77, 40, "兌換@x");
        const ClientPacket parsed = parseClientPacket(packet);
        const auto* message = std::get_if<ChannelMessage>(&parsed);
        ASSERT_NE(message, nullptr) << cmd;
        EXPECT_EQ(message->cmd, cmd);
        EXPECT_EQ(message->channel, 77U);
        EXPECT_EQ(message->senderDelay, 40);
        EXPECT_EQ(std::string(message->preamble.begin(), message->preamble.end()), kPhrase);
        EXPECT_EQ(std::string(message->text.begin(), message->text.end()), "兌換@x");
    }
}

TEST(PacketTest, RelayKeepsEveryFieldAndBecomesCommand32) {
    // 65535 is the largest delay the 16-bit field holds, so a narrowed or signed copy would change
    // the relay.
    const Bytes sent = clientMessage(command::closeTimeMessage, 9, 65535, "bye");
    const ClientPacket parsed = parseClientPacket(sent);
    const Bytes relay = makeRelay(std::get<ChannelMessage>(parsed));
    // Only the low command byte is patched; the comparison therefore also proves that length,
    // channel, preamble, delay and text come back unchanged.
    Bytes expected = sent;
    expected[2] = 32;
    EXPECT_EQ(relay, expected);
}

TEST(PacketTest, EmptyPreambleAndEmptyTextAreValid) {
    const Bytes packet = makeChannelMessage(command::channelMessage, 5, {}, 0, "");
    // Without preamble and text, 4 + 4 + 1 + 2 = 11 bytes remain, the shortest valid channel
    // message.
    ASSERT_EQ(packet.size(), 11U);
    const ClientPacket parsed = parseClientPacket(packet);
    const auto* message = std::get_if<ChannelMessage>(&parsed);
    ASSERT_NE(message, nullptr);
    EXPECT_TRUE(message->preamble.empty());
    EXPECT_TRUE(message->text.empty());
}

TEST(PacketTest, LongTextIsCutToTheSizeLimit) {
    // 47 + 1353 is exactly 1400, so nothing is cut here, while the 5000-character text below loses
    // its tail.
    const Bytes whole = clientMessage(command::channelMessage, 1, 0, std::string(1353, 'x'));
    EXPECT_EQ(whole.size(), 1400U);
    const Bytes cut = clientMessage(command::channelMessage, 1, 0, std::string(5000, 'x'));
    EXPECT_EQ(cut.size(), 1400U);
    EXPECT_TRUE(std::holds_alternative<ChannelMessage>(parseClientPacket(whole)));
}

TEST(PacketTest, ParsesSubscribeAndKeepAliveAnswer) {
    const Bytes subscribe{0x08, 0x00, 0x10, 0x00, 0x01, 0x00, 0x00, 0x00};
    const ClientPacket parsed = parseClientPacket(subscribe);
    ASSERT_TRUE(std::holds_alternative<SubscribeRequest>(parsed));
    EXPECT_EQ(std::get<SubscribeRequest>(parsed).channel, 1U);
    EXPECT_TRUE(
        std::holds_alternative<KeepAliveAnswer>(parseClientPacket(Bytes{0x04, 0x00, 0x81, 0x00})));
}

TEST(PacketTest, RejectsMalformedPackets) {
    Bytes tooLong = clientMessage(command::channelMessage, 1, 0, std::string(1353, 'x'));
    tooLong.push_back('x');
    // The length field is set to the real size, 1401 (0x79, 0x05), so that the size limit and not
    // a length mismatch is what rejects the frame.
    tooLong[0] = static_cast<std::uint8_t>(1401 & 0xff);
    tooLong[1] = static_cast<std::uint8_t>(1401 >> 8);
    Bytes overrun = clientMessage(command::channelMessage, 1, 0, "");
    // A preamble of 37 would end at offset 46 of a 47-byte frame, leaving one byte for the
    // two-byte delay.
    overrun[8] = 37;  // one past the preamble, the delay no longer fits
    Bytes lengthShort = clientMessage(command::channelMessage, 1, 0, "abc");
    // The frame has 47 + 3 = 50 bytes but now claims 49.
    lengthShort[0] = static_cast<std::uint8_t>(lengthShort[0] - 1);
    // Each frame is meant to break one rule, and `what` names the case when an assertion fails.
    const struct {
        const char* what;
        Bytes frame;
        Malformed reason;
    } cases[] = {
        {"empty", {}, Malformed::tooShort},
        {"three bytes", {0x03, 0x00, 0x81}, Malformed::tooShort},
        {"length field too big", {0x05, 0x00, 0x81, 0x00}, Malformed::lengthMismatch},
        {"length field too small", lengthShort, Malformed::lengthMismatch},
        {"over 1400 bytes", tooLong, Malformed::tooLong},
        {"subscribe without channel", {0x06, 0x00, 0x10, 0x00, 0x01, 0x00}, Malformed::tooShort},
        {"message without preamble byte",
         {0x08, 0x00, 0x20, 0x00, 1, 0, 0, 0},
         Malformed::tooShort},
        {"preamble past the end", overrun, Malformed::preambleOverrun},
        {"server-only command", {0x04, 0x00, 0x80, 0x00}, Malformed::unknownCommand},
        {"feedback from a client",
         {0x0c, 0x00, 0x13, 0x00, 1, 0, 0, 0, 1, 0, 0, 0},
         Malformed::unknownCommand},
        {"unknown command", {0x04, 0x00, 0x07, 0x00}, Malformed::unknownCommand},
    };
    for (const auto& c : cases) {
        const ClientPacket parsed = parseClientPacket(c.frame);
        ASSERT_TRUE(std::holds_alternative<Malformed>(parsed)) << c.what;
        EXPECT_EQ(std::get<Malformed>(parsed), c.reason) << c.what;
    }
}

// Random frames, many with a matching length field so that the command parsers run:
// a parse either rejects the frame or yields fields that lie inside it.
TEST(PacketTest, RandomFramesNeverReadOutsideTheFrame) {
    // The fixed seed gives the same frames on every run, so a failure can be reproduced.
    std::mt19937 random(20261222);
    const std::uint16_t commands[] = {16, 19, 32, 48, 128, 129, 136, 7};
    for (int round = 0; round < 20000; ++round) {
        Bytes frame(random() % 1500);
        for (auto& b : frame) {
            b = static_cast<std::uint8_t>(random());
        }
        // Three rounds in four get a correct length and a listed command; the rest stay fully
        // random and mostly exercise the length check.
        if (frame.size() >= 4 && round % 4 != 0) {
            frame[0] = static_cast<std::uint8_t>(frame.size() & 0xffU);
            frame[1] = static_cast<std::uint8_t>(frame.size() >> 8U);
            const std::uint16_t cmd = commands[random() % std::size(commands)];
            frame[2] = static_cast<std::uint8_t>(cmd & 0xffU);
            frame[3] = static_cast<std::uint8_t>(cmd >> 8U);
            // Random bytes seldom give a short frame a preamble that fits. The remainder is at
            // most size - 9, so the preamble itself ends inside the frame, though the delay after
            // it may still not fit.
            if (frame.size() > 8 && round % 3 == 0) {
                frame[8] = static_cast<std::uint8_t>(random() % (frame.size() - 8));
            }
        }
        const ClientPacket parsed = parseClientPacket(frame);
        if (const auto* message = std::get_if<ChannelMessage>(&parsed)) {
            const auto* begin = frame.data();
            const auto* end = frame.data() + frame.size();
            ASSERT_GE(message->preamble.data(), begin);
            ASSERT_LE(message->preamble.data() + message->preamble.size(), end);
            ASSERT_GE(message->text.data(), begin);
            // Equality, not just a bound: the text takes everything up to the end of the frame.
            ASSERT_EQ(message->text.data() + message->text.size(), end);
            ASSERT_LE(frame.size(), kMaxPacketSize);
        } else if (!std::holds_alternative<Malformed>(parsed)) {
            // The other accepted packets carry no views to check, so only the size limit and the
            // length field are verified.
            ASSERT_LE(frame.size(), kMaxPacketSize);
            ASSERT_EQ(readU16(frame, 0), frame.size());
        }
    }
}

TEST(PacketTest, ServerPacketsHaveTheirLayouts) {
    EXPECT_EQ(makeFeedback(0x0a0b0c0d, true),
              (Bytes{0x0c, 0x00, 0x13, 0x00, 0x0d, 0x0c, 0x0b, 0x0a, 0x01, 0x00, 0x00, 0x00}));
    EXPECT_EQ(makeFeedback(7, false),
              (Bytes{0x0c, 0x00, 0x13, 0x00, 0x07, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00}));
    EXPECT_EQ(makeKeepAliveProbe(), (Bytes{0x04, 0x00, 0x80, 0x00}));
    // The second argument lands in byte 4, ahead of the 64-bit value, whose lowest byte 0x08 comes
    // first.
    EXPECT_EQ(
        makeDelayProbe(0x0102030405060708, 0),
        (Bytes{0x0d, 0x00, 0x88, 0x00, 0x00, 0x08, 0x07, 0x06, 0x05, 0x04, 0x03, 0x02, 0x01}));
    // -1 is all 0xff bytes in two's complement, so byte 12, the highest of the value, shows that
    // the sign survives.
    EXPECT_EQ(makeDelayProbe(-1, 1)[4], 1);
    EXPECT_EQ(makeDelayProbe(-1, 1)[12], 0xff);
}

}  // namespace
}  // namespace cloudd::hub
