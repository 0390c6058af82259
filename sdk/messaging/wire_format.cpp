/*
 * Builds and reads the messages of the messaging connection as pure functions over byte spans,
 * with no shared state. During the login, challengeOf() feeds challengeProof(), whose result goes
 * into challengeAnswer(), and parseVerdict() reads the reply. Afterwards writeChannelPacket()
 * assembles outgoing messages and parsePacket() sorts incoming ones into typed packets. Received
 * bytes that do not fit the layout become an ignored packet, a replacement character or an
 * unfilled verdict, while a wrong buffer or preamble from the caller throws.
 */
#include "sdk/messaging/wire_format.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <stdexcept>

#include "sdk/core/tovrin_codec.h"

namespace cloud::wire {

namespace {

// U+0F00 U+0F58 U+0F4E U+0F72 U+0F54 U+0F51 U+0F58 U+0F7A U+0F67 U+0F71 U+0F74 U+0F83
constexpr std::string_view kPhrase =
    "\xe0\xbc\x80\xe0\xbd\x98\xe0\xbd\x8e\xe0\xbd\xb2\xe0\xbd\x94\xe0\xbd\x91"
    "\xe0\xbd\x98\xe0\xbd\xba\xe0\xbd\xa7\xe0\xbd\xb1\xe0\xbd\xb4\xe0\xbe\x83";

// Channel id at 4, preamble at 8, then the 2-byte delay field.
constexpr std::size_t kFixedHead = kHeaderSize + 4 + 2;

// Low byte first: 0x2c 0x01 reads as 300. The caller must have checked that at + 1 is inside the
// span.
std::uint16_t readU16(std::span<const std::uint8_t> b, std::size_t at) {
    return static_cast<std::uint16_t>(b[at] | (b[at + 1] << 8));
}

void writeU16(std::span<std::uint8_t> b, std::size_t at, std::uint16_t value) {
    b[at] = static_cast<std::uint8_t>(value & 0xff);
    b[at + 1] = static_cast<std::uint8_t>(value >> 8);
}

std::string upper(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char ch) { return static_cast<char>(std::toupper(ch)); });
    return text;
}

std::string lower(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char ch) { return static_cast<char>(std::tolower(ch)); });
    return text;
}

std::string_view firstWord(std::string_view text) {
    return text.substr(0, text.find(' '));
}

// A decimal int32 with an optional sign and nothing else.
std::optional<std::int32_t> parseInt32(std::string_view text) {
    bool negative = false;
    if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    if (text.empty() || !std::all_of(text.begin(), text.end(),
                                     [](unsigned char ch) { return std::isdigit(ch) != 0; })) {
        return std::nullopt;
    }
    std::int64_t value = 0;
    for (char ch : text) {
        value = value * 10 + (ch - '0');
        // Checked after each digit, so a long run of digits cannot overflow the int64. The bound
        // is one above the int32 maximum to let -2147483648 through; the check after the sign is
        // applied then refuses a positive 2147483648.
        if (value > std::int64_t{std::numeric_limits<std::int32_t>::max()} + 1) {
            return std::nullopt;
        }
    }
    value = negative ? -value : value;
    if (value > std::numeric_limits<std::int32_t>::max()) {
        return std::nullopt;
    }
    return static_cast<std::int32_t>(value);
}

// Empty pieces are kept, so field positions stay fixed: "a//b" gives "a", "" and "b". The parts
// are views into the text, which must outlive them.
std::vector<std::string_view> splitAt(std::string_view text, char separator) {
    std::vector<std::string_view> parts;
    std::size_t start = 0;
    while (true) {
        const auto at = text.find(separator, start);
        parts.push_back(text.substr(start, at == std::string_view::npos ? at : at - start));
        if (at == std::string_view::npos) {
            return parts;
        }
        start = at + 1;
    }
}

// The length of the well-formed UTF-8 sequence at `at`, or 0.
std::size_t utf8SequenceLength(std::span<const std::uint8_t> b, std::size_t at) {
    const std::uint8_t lead = b[at];
    std::size_t length = 0;
    std::uint8_t low = 0x80;
    std::uint8_t high = 0xbf;
    if (lead < 0x80) {
        return 1;
    } else if (lead >= 0xc2 && lead <= 0xdf) {
        // The leads 0xc0 and 0xc1 are left out because they could only start overlong forms of
        // ASCII characters.
        length = 2;
    } else if (lead >= 0xe0 && lead <= 0xef) {
        length = 3;
        low = lead == 0xe0 ? 0xa0 : 0x80;   // no overlong forms
        high = lead == 0xed ? 0x9f : 0xbf;  // no surrogates
    } else if (lead >= 0xf0 && lead <= 0xf4) {
        length = 4;
        // After 0xf0 a second byte below 0x90 would be overlong; after 0xf4 one above 0x8f would
        // pass U+10FFFF.
        low = lead == 0xf0 ? 0x90 : 0x80;
        high = lead == 0xf4 ? 0x8f : 0xbf;
    } else {
        return 0;
    }
    if (at + length > b.size()) {
        return 0;
    }
    for (std::size_t i = 1; i < length; ++i) {
        const std::uint8_t next = b[at + i];
        const std::uint8_t lo = i == 1 ? low : 0x80;
        const std::uint8_t hi = i == 1 ? high : 0xbf;
        if (next < lo || next > hi) {
            return 0;
        }
    }
    return length;
}

}  // namespace

std::string_view preamblePhrase() {
    return kPhrase;
}

std::vector<std::uint8_t> makePreamble() {
    std::vector<std::uint8_t> preamble;
    preamble.reserve(kPhrase.size() + 1);
    // The length byte is what lets parsePacket() step over a preamble without knowing its text.
    // The phrase is 12 characters of 3 bytes, so the byte is 36 and the whole preamble 37 bytes.
    preamble.push_back(static_cast<std::uint8_t>(kPhrase.size()));
    preamble.insert(preamble.end(), kPhrase.begin(), kPhrase.end());
    return preamble;
}

std::array<std::uint8_t, 4> keepAliveAnswer() {
    return {0x04, 0x00, 0x81, 0x00};
}

std::array<std::uint8_t, 8> subscribePacket(std::uint32_t channel) {
    const auto id = _TovrinCodec_::UInt32ToBytes(channel);
    // The packet length 8 and the command 16, each low byte first, then the channel id in the same
    // codec byte order as in writeChannelPacket().
    return {0x08, 0x00, 0x10, 0x00, id[0], id[1], id[2], id[3]};
}

std::uint16_t delayField(std::int32_t delayMilliseconds) {
    if (delayMilliseconds < 0) {
        return 0;
    }
    // Only the low 16 bits travel: 70000 ms goes out as 4464.
    return static_cast<std::uint16_t>(static_cast<std::uint32_t>(delayMilliseconds) & 0xffff);
}

std::size_t channelPacketLength(std::size_t preambleSize, std::size_t bodySize) {
    const std::size_t head = preambleSize + kFixedHead;
    const std::size_t total = head + bodySize;
    if (total > kMaxPacketSize) {
        // Only a cut packet gives up a byte for an odd head. With the 37-byte preamble the head is
        // 47, so a cut packet ends one byte below the limit, while a message that fits may reach
        // it exactly.
        return kMaxPacketSize - head % 2;
    }
    return total;
}

std::size_t writeChannelPacket(std::span<std::uint8_t> buffer, std::uint16_t cmd,
                               std::uint32_t channel, std::span<const std::uint8_t> preamble,
                               std::int32_t delayMilliseconds, std::string_view message) {
    const std::size_t head = preamble.size() + kFixedHead;
    // A head below the limit keeps the subtraction for the kept bytes from wrapping below zero.
    if (buffer.size() < kAssemblyBufferSize || head >= kMaxPacketSize) {
        throw std::length_error("channel packet: assembly buffer too small or preamble too long");
    }
    const std::size_t length = channelPacketLength(preamble.size(), message.size());
    const std::size_t kept = length - head;
    writeU16(buffer, 0, static_cast<std::uint16_t>(length));
    writeU16(buffer, 2, cmd);
    const auto id = _TovrinCodec_::UInt32ToBytes(channel);
    std::copy(id.begin(), id.end(), buffer.begin() + 4);
    std::copy(preamble.begin(), preamble.end(), buffer.begin() + 8);
    writeU16(buffer, 8 + preamble.size(), delayField(delayMilliseconds));
    std::memcpy(buffer.data() + head, message.data(), kept);
    return length;
}

IncomingPacket parsePacket(std::span<const std::uint8_t> packet) {
    if (packet.size() < kHeaderSize) {
        return IgnoredPacket{"shorter than its header"};
    }
    const std::uint16_t length = readU16(packet, 0);
    const std::uint16_t cmd = readU16(packet, 2);
    if (cmd == kKeepAliveProbe || cmd == kKeepAlive) {
        return KeepAliveProbe{};
    }
    if (cmd == kDelayProbe) {
        // 4 bytes of header, 1 byte at offset 4 and the 8-byte stamp from offset 5.
        if (packet.size() < 13) {
            return IgnoredPacket{"truncated delay probe"};
        }
        return DelayProbe{packet[4], _TovrinCodec_::BytesToInt64(packet, 5)};
    }
    if (cmd > kChannelMessage) {
        return IgnoredPacket{"unknown command"};
    }
    if (cmd == kSubscriptionFeedback) {
        if (length < 12 || packet.size() < 12) {
            return IgnoredPacket{"truncated subscription feedback"};
        }
        return SubscriptionFeedback{_TovrinCodec_::ToChannelID(packet, 4),
                                    _TovrinCodec_::ToChannelID(packet, 8)};
    }
    if (cmd == kChannelMessage) {
        if (packet.size() < 9) {
            return IgnoredPacket{"truncated channel message"};
        }
        const std::size_t skip = packet[8];
        const std::size_t textStart = 11 + skip;
        // The first test keeps the text length from wrapping below zero, and both together put the
        // delay field inside the packet. With a skip byte of 36 the delay is at 45 and the text
        // starts at 47, so a length of 47 is a valid empty message. Bytes beyond the stated length
        // are ignored.
        if (length < textStart || length > packet.size()) {
            return IgnoredPacket{"truncated channel message"};
        }
        ChannelMessage message;
        message.channel = _TovrinCodec_::ToChannelID(packet, 4);
        message.senderDelay = readU16(packet, 9 + skip);
        message.text = decodeUtf8(packet.subspan(textStart, length - textStart));
        return message;
    }
    return IgnoredPacket{"a command this client does not receive"};
}

std::int32_t delayMillisecondsSince(std::int64_t stampTicks, std::int64_t nowTicks) {
    // In long double the difference of two int64 values is exact enough, and it cannot
    // overflow as the int64 subtraction of a hostile stamp could.
    const long double ms =
        (static_cast<long double>(nowTicks) - static_cast<long double>(stampTicks)) / 10000.0L;
    const long double rounded = std::nearbyint(ms);  // the default mode: half to even
    constexpr auto lo = static_cast<long double>(std::numeric_limits<std::int32_t>::min());
    constexpr auto hi = static_cast<long double>(std::numeric_limits<std::int32_t>::max());
    return static_cast<std::int32_t>(std::clamp(rounded, lo, hi));
}

// A zero on either side gives 0, not half of the other value. Otherwise it is the mean without its
// fraction, 81 and 40 giving 60, summed in 64 bits so that two large delays cannot overflow.
std::int32_t combinedDelay(std::int32_t ownDelay, std::int32_t senderDelay) {
    if (ownDelay == 0 || senderDelay == 0) {
        return 0;
    }
    return static_cast<std::int32_t>((std::int64_t{ownDelay} + senderDelay) / 2);
}

std::string decodeUtf8(std::span<const std::uint8_t> bytes) {
    std::string text;
    text.reserve(bytes.size());
    std::size_t at = 0;
    while (at < bytes.size()) {
        const std::size_t length = utf8SequenceLength(bytes, at);
        if (length == 0) {
            // One replacement character per bad byte, then decoding resumes at the very next byte,
            // so a broken sequence never swallows a good character: e2 82 41 becomes two
            // replacements and "A".
            text += "\xef\xbf\xbd";
            ++at;
            continue;
        }
        text.append(reinterpret_cast<const char*>(bytes.data() + at), length);
        at += length;
    }
    return text;
}

std::string challengeOf(std::span<const std::uint8_t> message) {
    const std::string text = decodeUtf8(message);
    // Without a slash, find() returns npos and the whole text is the challenge.
    return text.substr(0, text.find('/'));
}

// Each hash is taken over the hex text of the one before, so letter case is part of the input:
// changing any upper() or lower() here changes the proof. The second hash goes in with the case
// the codec returns.
std::string challengeProof(std::string_view challenge, std::string_view userid,
                           std::string_view passwd, std::span<const std::uint8_t> cert) {
    std::string credentials(userid);
    credentials += passwd;
    const std::string h1 = _TovrinCodec_::StringHexSha256(credentials);
    const std::string h2 = _TovrinCodec_::StringHexSha256(lower(h1));
    // Appended piece by piece: GCC's optimiser warns wrongly about "literal" + string.
    std::string salted = "$";
    salted += challenge;
    salted += "$";
    salted += h2;
    std::string signedText = upper(_TovrinCodec_::StringHexSha256(salted));
    signedText += lower(_TovrinCodec_::BytesToHex(cert));
    return upper(_TovrinCodec_::StringHexSha256(signedText));
}

// For user u, gguid g and proof p the answer is {u#g},{p}.
std::string challengeAnswer(std::string_view userid, std::string_view gguid,
                            std::string_view proof) {
    std::string answer = "{";
    answer += userid;
    answer += "#";
    answer += gguid;
    answer += "},{";
    answer += proof;
    answer += "}";
    return answer;
}

// A leading plus selects the acceptance form, whose first word needs at least five slash-separated
// fields; the third and fourth are not read. The fifth is cut into four keys of 8 characters, and
// anything after 32 is dropped. Other texts count as a refusal if their first word is a non-zero
// number: "17 busy" is denied with code 17.
Verdict parseVerdict(std::span<const std::uint8_t> message) {
    const std::string text = decodeUtf8(message);
    Verdict verdict;
    if (!text.empty() && text.front() == '+') {
        const auto fields = splitAt(firstWord(text), '/');
        if (fields.size() < 5 || fields[4].size() < 32) {
            return verdict;
        }
        const auto status = parseInt32(fields[0]);
        if (!status) {
            return verdict;
        }
        const std::string_view token = fields[4];
        verdict.playerStatus = *status;
        verdict.ssn = std::string(fields[1]);
        verdict.ak1 = std::string(token.substr(0, 8));
        verdict.ak2 = std::string(token.substr(8, 8));
        verdict.ak3 = std::string(token.substr(16, 8));
        verdict.ak4 = std::string(token.substr(24, 8));
        try {
            verdict.ak4oct = _TovrinCodec_::HexToOct(verdict.ak4);
        } catch (const std::exception&) {
            // A fresh verdict, because the status, session and keys are already filled in at this
            // point.
            return Verdict{};
        }
        verdict.kind = Verdict::Kind::accepted;
        return verdict;
    }
    // A refusal carries a non-zero code; a bare 0 names no session and is no acceptance.
    const auto code = parseInt32(firstWord(text));
    if (code && *code != 0) {
        verdict.kind = Verdict::Kind::denied;
        verdict.deniedCode = *code;
    }
    return verdict;
}

}  // namespace cloud::wire
