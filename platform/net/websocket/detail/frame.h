#pragma once
// The WebSocket frame as it is on the wire: its header, the masking of a client's payload,
// the payload of a close frame, and the checks a peer's frames must pass. Internal.

#include <array>
#include <boost/beast/websocket/error.hpp>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

namespace platform::net::websocket::detail {

enum class Opcode : std::uint8_t {
    continuation = 0x0,
    text = 0x1,
    binary = 0x2,
    close = 0x8,
    ping = 0x9,
    pong = 0xa,
};

inline bool isControl(Opcode opcode) {
    return (static_cast<std::uint8_t>(opcode) & 0x8) != 0;
}

// A control frame's payload is at most this long.
inline constexpr std::size_t kMaxControlPayload = 125;
// The longest header: 2 bytes, an 8-byte length and a 4-byte mask key.
inline constexpr std::size_t kMaxHeaderBytes = 14;

struct FrameHeader {
    bool fin = true;
    Opcode opcode = Opcode::binary;
    std::uint64_t length = 0;
    std::optional<std::array<std::uint8_t, 4>> mask;
    std::size_t headerBytes = 0;  // as parsed
};

using FrameError = boost::beast::websocket::error;

// The header at the start of `bytes`: none while the bytes end inside it; `error` is set
// for a header no peer may send (reserved bits, an unknown opcode, a control frame that
// is long or fragmented, a length in more bytes than it needs).
std::optional<FrameHeader> parseFrameHeader(std::span<const std::uint8_t> bytes,
                                            std::optional<FrameError>& error);

// Writes the header of a frame into `out`; returns its length.
std::size_t writeFrameHeader(std::span<std::uint8_t, kMaxHeaderBytes> out, bool fin, Opcode opcode,
                             std::uint64_t length,
                             const std::optional<std::array<std::uint8_t, 4>>& mask);

// XORs `bytes` with `key`, starting at byte `phase` of the key; returns the next phase.
std::size_t applyMask(std::span<std::uint8_t> bytes, const std::array<std::uint8_t, 4>& key,
                      std::size_t phase);

bool isValidUtf8(std::span<const std::uint8_t> bytes);

// A close frame's payload: the code (none when it is empty) and the reason.
struct ClosePayload {
    std::optional<std::uint16_t> code;
    std::string_view reason;
};
std::optional<ClosePayload> parseClosePayload(std::span<const std::uint8_t> payload,
                                              std::optional<FrameError>& error);
// The payload of a close frame with `code` and no reason.
std::array<std::uint8_t, 2> closePayload(std::uint16_t code);

}  // namespace platform::net::websocket::detail
