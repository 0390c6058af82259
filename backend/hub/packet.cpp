/*
 * Turns a received frame into a typed packet or a reason for rejecting it, and builds outgoing
 * packets byte by byte. Parsing checks the common header first and then the body of the command;
 * the spans in a channel message still point into the caller's frame, so that frame must outlive
 * the result. The builders share one sequence: start with a zero length, append the body in wire
 * order, then seal the length, which is known only at the end. A relay goes through the same
 * builder as a client-style channel message.
 */
#include "backend/hub/packet.h"

#include <algorithm>

namespace cloudd::hub {

namespace {

void putU16(Bytes& out, std::uint16_t value) {
    out.push_back(static_cast<std::uint8_t>(value & 0xffU));
    out.push_back(static_cast<std::uint8_t>(value >> 8U));
}

void putU32(Bytes& out, std::uint32_t value) {
    for (int shift = 0; shift < 32; shift += 8) {
        out.push_back(static_cast<std::uint8_t>((value >> shift) & 0xffU));
    }
}

// Writes the final size into the length field once the body is complete.
void sealLength(Bytes& packet) {
    // The cast keeps 16 bits, which is enough because the builders here stay within 1400 bytes:
    // 1400 is 0x0578, stored as 0x78, then 0x05.
    const auto size = static_cast<std::uint16_t>(packet.size());
    packet[0] = static_cast<std::uint8_t>(size & 0xffU);
    packet[1] = static_cast<std::uint8_t>(size >> 8U);
}

// The length field stays zero until sealLength overwrites it, so a packet must not be sent before
// that. `reserve` only saves reallocations and does not limit the size.
Bytes startPacket(std::uint16_t cmd, std::size_t reserve) {
    Bytes packet;
    packet.reserve(reserve);
    putU16(packet, 0);
    putU16(packet, cmd);
    return packet;
}

ClientPacket parseChannelMessage(std::uint16_t cmd, std::span<const std::uint8_t> frame) {
    // channel (4) + preamble length byte (1) must be there before the byte is read.
    if (frame.size() < kHeaderSize + 5) {
        return Malformed::tooShort;
    }
    // Byte 8 follows the 4-byte header and the 4-byte channel. Its value is at most 255, so the
    // offsets computed from it cannot overflow.
    const std::size_t preambleLength = frame[8];
    const std::size_t delayAt = 9 + preambleLength;
    // The two delay bytes must fit as well: a 3-byte preamble gives delayAt 12, so the frame needs
    // 14 bytes, and exactly 14 leaves an empty text.
    if (delayAt + 2 > frame.size()) {
        return Malformed::preambleOverrun;
    }
    ChannelMessage message;
    message.cmd = cmd;
    message.channel = readU32(frame, 4);
    message.preamble = frame.subspan(9, preambleLength);
    message.senderDelay = readU16(frame, delayAt);
    message.text = frame.subspan(delayAt + 2);
    return message;
}

}  // namespace

std::uint16_t readU16(std::span<const std::uint8_t> bytes, std::size_t at) {
    return static_cast<std::uint16_t>(bytes[at] | (bytes[at + 1] << 8U));
}

// Each byte is widened before its shift; as a plain int, a top byte of 0x80 or more would be
// shifted into the sign bit.
std::uint32_t readU32(std::span<const std::uint8_t> bytes, std::size_t at) {
    return static_cast<std::uint32_t>(bytes[at]) |
           (static_cast<std::uint32_t>(bytes[at + 1]) << 8U) |
           (static_cast<std::uint32_t>(bytes[at + 2]) << 16U) |
           (static_cast<std::uint32_t>(bytes[at + 3]) << 24U);
}

std::string_view describe(Malformed reason) {
    switch (reason) {
        case Malformed::tooShort:
            return "too short";
        case Malformed::tooLong:
            return "longer than 1400 bytes";
        case Malformed::lengthMismatch:
            return "length field differs from the frame";
        case Malformed::unknownCommand:
            return "unknown command";
        case Malformed::preambleOverrun:
            return "preamble runs past the packet";
    }
    // Reached only by a value outside the enumeration. Without a default case, compilers can warn
    // when a new enumerator has no text.
    return "malformed";
}

ClientPacket parseClientPacket(std::span<const std::uint8_t> frame) {
    if (frame.size() < kHeaderSize) {
        return Malformed::tooShort;
    }
    if (frame.size() > kMaxPacketSize) {
        return Malformed::tooLong;
    }
    // The field may be read only now that four bytes are known to exist. It counts the header too,
    // so a bare keep-alive answer says 4.
    if (readU16(frame, 0) != frame.size()) {
        return Malformed::lengthMismatch;
    }
    const std::uint16_t cmd = readU16(frame, 2);
    switch (cmd) {
        case command::subscribe:
            if (frame.size() < kHeaderSize + 4) {
                return Malformed::tooShort;
            }
            return SubscribeRequest{readU32(frame, 4)};
        case command::channelMessage:
        case command::closeTimeMessage:
            return parseChannelMessage(cmd, frame);
        case command::keepAliveAnswer:
            return KeepAliveAnswer{};
        default:
            return Malformed::unknownCommand;
    }
}

Bytes makeFeedback(std::uint32_t channel, bool joined) {
    Bytes packet = startPacket(command::feedback, 12);
    putU32(packet, channel);
    putU32(packet, joined ? 1U : 0U);
    sealLength(packet);
    return packet;
}

Bytes makeKeepAliveProbe() {
    Bytes packet = startPacket(command::keepAliveProbe, 4);
    sealLength(packet);
    return packet;
}

Bytes makeDelayProbe(std::int64_t localTicks, std::uint8_t flag) {
    Bytes packet = startPacket(command::delayProbe, 13);
    packet.push_back(flag);
    // The ticks take bytes 5 to 12, lowest first, which with the header and the flag makes the 13
    // bytes reserved.
    const auto bits = static_cast<std::uint64_t>(localTicks);
    for (int shift = 0; shift < 64; shift += 8) {
        packet.push_back(static_cast<std::uint8_t>((bits >> shift) & 0xffU));
    }
    sealLength(packet);
    return packet;
}

Bytes makeChannelMessage(std::uint16_t cmd, std::uint32_t channel,
                         std::span<const std::uint8_t> preamble, std::uint16_t senderDelay,
                         std::string_view text) {
    const std::size_t preambleLength = std::min<std::size_t>(preamble.size(), 255);
    const std::size_t head = kHeaderSize + 4 + 1 + preambleLength + 2;
    // `head` is at most 4 + 4 + 1 + 255 + 2 = 266, so the subtraction cannot wrap and at least
    // 1134 bytes remain for text. The cut counts bytes and may split a UTF-8 character.
    const std::size_t textLength = std::min(text.size(), kMaxPacketSize - head);
    Bytes packet = startPacket(cmd, head + textLength);
    putU32(packet, channel);
    packet.push_back(static_cast<std::uint8_t>(preambleLength));
    packet.insert(packet.end(), preamble.begin(),
                  preamble.begin() + static_cast<std::ptrdiff_t>(preambleLength));
    putU16(packet, senderDelay);
    packet.insert(packet.end(), text.begin(),
                  text.begin() + static_cast<std::ptrdiff_t>(textLength));
    sealLength(packet);
    return packet;
}

// A stored command 48 leaves as 32. A message that came from parseClientPacket already fitted into
// 1400 bytes in the same layout, so nothing is cut here.
Bytes makeRelay(const ChannelMessage& message) {
    const std::string_view text(reinterpret_cast<const char*>(message.text.data()),
                                message.text.size());
    return makeChannelMessage(command::channelMessage, message.channel, message.preamble,
                              message.senderDelay, text);
}

}  // namespace cloudd::hub
