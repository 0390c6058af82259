#pragma once
// The messaging wire format, as pure functions: the text messages of the login
// handshake and the binary packets that follow it. Nothing here touches a socket or
// a thread, so the parsers can be fed arbitrary bytes (tests, fuzzing).
//
// Binary packets: a 4-byte header (uint16 length of the whole packet, uint16
// command, both little-endian), then a body by command. Texts are UTF-8.
//
// Any thread may call any function here.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace cloud::wire {

// ---- commands ----
inline constexpr std::uint16_t kSubscribe = 16;             // client: channel id
inline constexpr std::uint16_t kSubscriptionFeedback = 19;  // server: channel id, result
inline constexpr std::uint16_t kChannelMessage = 32;        // both ways
inline constexpr std::uint16_t kCloseTimeMessage = 48;      // client: sent when it ends
inline constexpr std::uint16_t kKeepAliveProbe = 128;       // server
inline constexpr std::uint16_t kKeepAlive = 129;            // server probe / client answer
inline constexpr std::uint16_t kDelayProbe = 136;           // server: flag, time stamp

inline constexpr std::size_t kHeaderSize = 4;
// No packet is longer, so one message always fits one send.
inline constexpr std::size_t kMaxPacketSize = 1400;
// The per-client assembly buffer.
inline constexpr std::size_t kAssemblyBufferSize = 2048;

// ---- preamble ----
// The phrase this client puts in every channel packet it builds (36 UTF-8 bytes).
std::string_view preamblePhrase();
// One byte holding the phrase's byte count, then the phrase bytes: 37 bytes.
std::vector<std::uint8_t> makePreamble();

// ---- packets this client builds ----
// Command 129 with no body: 04 00 81 00.
std::array<std::uint8_t, 4> keepAliveAnswer();
// Command 16 for `channel`: 08 00 10 00 then the id little-endian.
std::array<std::uint8_t, 8> subscribePacket(std::uint32_t channel);

// The delay field of an outgoing channel packet: 0 for a negative delay, else its
// low 16 bits.
std::uint16_t delayField(std::int32_t delayMilliseconds);

// The length a channel packet of `bodySize` text bytes gets: header, channel id,
// preamble and delay field, then the text; a packet that would pass 1400 bytes is cut
// to 1400 - (head mod 2) bytes, so its text loses its tail (possibly inside a
// multi-byte character).
std::size_t channelPacketLength(std::size_t preambleSize, std::size_t bodySize);

// Writes a channel packet (command 32 or 48) into `buffer` from its start and returns
// its length. `buffer` must hold at least kAssemblyBufferSize bytes.
std::size_t writeChannelPacket(std::span<std::uint8_t> buffer, std::uint16_t cmd,
                               std::uint32_t channel, std::span<const std::uint8_t> preamble,
                               std::int32_t delayMilliseconds, std::string_view message);

// ---- packets this client receives ----
struct KeepAliveProbe {};
struct DelayProbe {
    std::uint8_t flag = 0;   // 0: measure
    std::int64_t ticks = 0;  // the server's stamp, 100-ns ticks of the local clock
};
struct SubscriptionFeedback {
    std::uint32_t channel = 0;
    std::uint32_t result = 0;  // non-zero: subscribed
};
struct ChannelMessage {
    std::uint32_t channel = 0;
    std::uint16_t senderDelay = 0;  // milliseconds
    std::string text;               // valid UTF-8 (broken sequences replaced)
};
// A packet this client does nothing with: unknown, client-only or truncated.
struct IgnoredPacket {
    std::string_view reason;  // a static text for the log
};
using IncomingPacket =
    std::variant<IgnoredPacket, KeepAliveProbe, DelayProbe, SubscriptionFeedback, ChannelMessage>;

// Reads one received packet. A packet shorter than the bytes its command reads, or
// whose length field points past its end, is ignored; bytes past the length field are
// not read.
IncomingPacket parsePacket(std::span<const std::uint8_t> packet);

// Milliseconds between a delay probe's stamp and `nowTicks`, rounded to the nearest
// integer (a half to the even neighbour), held within the int32 range.
std::int32_t delayMillisecondsSince(std::int64_t stampTicks, std::int64_t nowTicks);

// The delay reported with an incoming message: 0 when either side is 0, else the mean
// of the two rounded toward zero.
std::int32_t combinedDelay(std::int32_t ownDelay, std::int32_t senderDelay);

// ---- the login handshake ----
// The bytes as text; ill-formed UTF-8 sequences become U+FFFD.
std::string decodeUtf8(std::span<const std::uint8_t> bytes);

// The server's first message up to its first "/" (all of it without one).
std::string challengeOf(std::span<const std::uint8_t> message);

// The proof for `challenge`: 64 upper-case hex digits computed with SHA-256 from the
// challenge, the (normalised) user id, the password and the certificate.
std::string challengeProof(std::string_view challenge, std::string_view userid,
                           std::string_view passwd, std::span<const std::uint8_t> cert);

// "{" + userid + "#" + gguid + "},{" + proof + "}".
std::string challengeAnswer(std::string_view userid, std::string_view gguid,
                            std::string_view proof);

// The server's verdict.
struct Verdict {
    enum class Kind {
        accepted,    // a positive reply with every value readable
        denied,      // the first word is a non-zero integer
        unreadable,  // neither: a positive reply that cannot be read, or anything else
    };
    Kind kind = Kind::unreadable;
    std::int32_t deniedCode = 0;  // denied: the first word
    // accepted:
    std::int32_t playerStatus = 0;
    std::string ssn;
    std::string ak1, ak2, ak3, ak4;
    std::string ak4oct;
};
Verdict parseVerdict(std::span<const std::uint8_t> message);

}  // namespace cloud::wire
