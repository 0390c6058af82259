#pragma once
// The binary packets of the messaging service, seen from the server: parsing what a
// client sends and building what the server sends. Pure functions over byte spans,
// every length checked before it is read, so untrusted input can be fed in as is.
//
// Layout: a 4-byte header (uint16 length of the whole packet, uint16 command, both
// little-endian), then the body. Channel messages carry a channel id (uint32), a
// preamble (one length byte n, then n bytes), the sender's delay in milliseconds
// (uint16) and the text (UTF-8, possibly cut inside a character by the sender).

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <variant>
#include <vector>

namespace cloudd::hub {

using Bytes = std::vector<std::uint8_t>;

namespace command {
inline constexpr std::uint16_t subscribe = 16;
inline constexpr std::uint16_t feedback = 19;
inline constexpr std::uint16_t channelMessage = 32;
inline constexpr std::uint16_t closeTimeMessage = 48;
inline constexpr std::uint16_t keepAliveProbe = 128;
inline constexpr std::uint16_t keepAliveAnswer = 129;
inline constexpr std::uint16_t delayProbe = 136;
}  // namespace command

inline constexpr std::size_t kHeaderSize = 4;
inline constexpr std::size_t kMaxPacketSize = 1400;

// Command 16: join a channel.
struct SubscribeRequest {
    std::uint32_t channel = 0;
};

// Command 32 or 48. The spans point into the parsed bytes.
struct ChannelMessage {
    std::uint16_t cmd = command::channelMessage;
    std::uint32_t channel = 0;
    std::span<const std::uint8_t> preamble;  // without its length byte
    std::uint16_t senderDelay = 0;           // milliseconds
    std::span<const std::uint8_t> text;
};

// Command 129.
struct KeepAliveAnswer {};

// Why a packet was rejected.
enum class Malformed {
    tooShort,         // fewer than 4 bytes, or fewer than the command's body needs
    tooLong,          // more than 1400 bytes
    lengthMismatch,   // the length field differs from the frame's size
    unknownCommand,   // not one a client sends
    preambleOverrun,  // the preamble's length byte reaches past the packet
};

std::string_view describe(Malformed reason);

using ClientPacket = std::variant<SubscribeRequest, ChannelMessage, KeepAliveAnswer, Malformed>;

// Parses one WebSocket message received from a client after the login.
ClientPacket parseClientPacket(std::span<const std::uint8_t> frame);

// Command 19: the answer to a subscription; result 1 = joined, 0 = refused.
Bytes makeFeedback(std::uint32_t channel, bool joined);
// Command 128 with no body.
Bytes makeKeepAliveProbe();
// Command 136: flag 0 asks the client to measure; `localTicks` is 100-ns ticks since
// 0001-01-01 on the local clock.
Bytes makeDelayProbe(std::int64_t localTicks, std::uint8_t flag = 0);
// A channel message as a client builds it (cmd 32 or 48). The text is cut so that the
// packet stays within 1400 bytes; a preamble over 255 bytes is cut to 255.
Bytes makeChannelMessage(std::uint16_t cmd, std::uint32_t channel,
                         std::span<const std::uint8_t> preamble, std::uint16_t senderDelay,
                         std::string_view text);
// The packet a recipient gets for `message`: the same fields as command 32, the
// sender's preamble and delay passed on unchanged.
Bytes makeRelay(const ChannelMessage& message);

// Little-endian helpers, bounds-checked by the caller.
std::uint16_t readU16(std::span<const std::uint8_t> bytes, std::size_t at);
std::uint32_t readU32(std::span<const std::uint8_t> bytes, std::size_t at);

}  // namespace cloudd::hub
