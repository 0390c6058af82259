/*
 * Translates between WebSocket frames on the wire and plain values, keeping no state between
 * calls. A reader passes the bytes it has to parseFrameHeader(), unmasks the payload with
 * applyMask() and gives that of a close frame to parseClosePayload(); a writer goes the other way
 * through writeFrameHeader() and closePayload(). Both parsers clear `error` first, so an empty
 * result from parseFrameHeader() without an error means that more bytes are needed.
 */
#include "platform/net/websocket/detail/frame.h"

#include "platform/text/utf8.h"

namespace platform::net::websocket::detail {

namespace {

bool isKnownOpcode(std::uint8_t value) {
    // Without a default label, a compiler can warn here when Opcode gains a value.
    switch (static_cast<Opcode>(value)) {
        case Opcode::continuation:
        case Opcode::text:
        case Opcode::binary:
        case Opcode::close:
        case Opcode::ping:
        case Opcode::pong:
            return true;
    }
    return false;
}

// Codes a peer may put in a close frame: 1004-1006 and 1015 only ever stand for what
// happened locally, and 1016-2999 are reserved for the protocol.
bool isValidCloseCode(std::uint16_t code) {
    if (code < 1000 || code >= 5000) {
        return false;
    }
    if (code == 1004 || code == 1005 || code == 1006 || code == 1015) {
        return false;
    }
    // For example 1000 and 1014 pass, 1016 and 2999 do not, and 3000 to 4999 pass.
    return code <= 1014 || code >= 3000;
}

}  // namespace

std::optional<FrameHeader> parseFrameHeader(std::span<const std::uint8_t> bytes,
                                            std::optional<FrameError>& error) {
    error.reset();
    if (bytes.size() < 2) {
        return std::nullopt;
    }
    FrameHeader header;
    header.fin = (bytes[0] & 0x80) != 0;
    const bool masked = (bytes[1] & 0x80) != 0;
    const std::uint8_t shortLength = bytes[1] & 0x7f;
    std::size_t need = 2 + (shortLength == 126 ? 2 : shortLength == 127 ? 8 : 0) + (masked ? 4 : 0);
    // The checks from here to the size test need just the first two bytes, so a bad header is
    // refused at once, without waiting for its length and mask.
    if ((bytes[0] & 0x70) != 0) {
        error = FrameError::bad_reserved_bits;
        return std::nullopt;
    }
    if (!isKnownOpcode(bytes[0] & 0x0f)) {
        error = FrameError::bad_opcode;
        return std::nullopt;
    }
    header.opcode = static_cast<Opcode>(bytes[0] & 0x0f);
    if (isControl(header.opcode)) {
        if (!header.fin) {
            error = FrameError::bad_control_fragment;
            return std::nullopt;
        }
        // The markers 126 and 127 exceed the limit too, so a control frame never reaches the
        // extended lengths below.
        if (shortLength > kMaxControlPayload) {
            error = FrameError::bad_control_size;
            return std::nullopt;
        }
    }
    if (bytes.size() < need) {
        return std::nullopt;
    }
    std::size_t at = 2;
    if (shortLength == 126) {
        header.length = (std::uint64_t{bytes[2]} << 8) | bytes[3];
        at = 4;
        // A length must take its shortest form: 126 followed by 0x00 0x7d spells 125, which fits
        // in the second byte, and is refused.
        if (header.length < 126) {
            error = FrameError::bad_size;
            return std::nullopt;
        }
    } else if (shortLength == 127) {
        for (std::size_t i = 0; i < 8; ++i) {
            header.length = (header.length << 8) | bytes[2 + i];
        }
        at = 10;
        // Refuses what two bytes could hold, up to 65535, and a set top bit, which the protocol
        // requires to be zero.
        if (header.length <= 0xffff || (header.length >> 63) != 0) {
            error = FrameError::bad_size;
            return std::nullopt;
        }
    } else {
        header.length = shortLength;
    }
    if (masked) {
        header.mask.emplace();
        for (std::size_t i = 0; i < 4; ++i) {
            (*header.mask)[i] = bytes[at + i];
        }
        at += 4;
    }
    header.headerBytes = at;
    return header;
}

std::size_t writeFrameHeader(std::span<std::uint8_t, kMaxHeaderBytes> out, bool fin, Opcode opcode,
                             std::uint64_t length,
                             const std::optional<std::array<std::uint8_t, 4>>& mask) {
    out[0] = static_cast<std::uint8_t>((fin ? 0x80 : 0) | static_cast<std::uint8_t>(opcode));
    const std::uint8_t maskBit = mask ? 0x80 : 0;
    std::size_t at = 2;
    // Picks the shortest form, as parseFrameHeader() demands. A length of 300 gives 126 (with the
    // mask bit, if any), 0x01, 0x2c.
    if (length < 126) {
        out[1] = static_cast<std::uint8_t>(maskBit | length);
    } else if (length <= 0xffff) {
        out[1] = maskBit | 126;
        out[2] = static_cast<std::uint8_t>(length >> 8);
        out[3] = static_cast<std::uint8_t>(length);
        at = 4;
    } else {
        out[1] = maskBit | 127;
        for (std::size_t i = 0; i < 8; ++i) {
            out[2 + i] = static_cast<std::uint8_t>(length >> (56 - 8 * i));
        }
        at = 10;
    }
    if (mask) {
        for (std::size_t i = 0; i < 4; ++i) {
            out[at + i] = (*mask)[i];
        }
        at += 4;
    }
    return at;
}

std::size_t applyMask(std::span<std::uint8_t> bytes, const std::array<std::uint8_t, 4>& key,
                      std::size_t phase) {
    // A payload in pieces is handled by passing the returned phase back in: 6 bytes from phase 0
    // return 2. `phase` must be 0 to 3, as it indexes the key before it is wrapped.
    for (std::uint8_t& byte : bytes) {
        byte ^= key[phase];
        phase = (phase + 1) & 3;
    }
    return phase;
}

bool isValidUtf8(std::span<const std::uint8_t> bytes) {
    return text::isValidUtf8({reinterpret_cast<const char*>(bytes.data()), bytes.size()});
}

std::optional<ClosePayload> parseClosePayload(std::span<const std::uint8_t> payload,
                                              std::optional<FrameError>& error) {
    error.reset();
    ClosePayload close;
    if (payload.empty()) {
        return close;
    }
    if (payload.size() == 1) {
        error = FrameError::bad_close_size;
        return std::nullopt;
    }
    const auto code = static_cast<std::uint16_t>((payload[0] << 8) | payload[1]);
    if (!isValidCloseCode(code)) {
        error = FrameError::bad_close_code;
        return std::nullopt;
    }
    const std::span<const std::uint8_t> reason = payload.subspan(2);
    if (!isValidUtf8(reason)) {
        error = FrameError::bad_close_payload;
        return std::nullopt;
    }
    close.code = code;
    // The reason is a view into `payload`, so it is valid no longer than those bytes are.
    close.reason = {reinterpret_cast<const char*>(reason.data()), reason.size()};
    return close;
}

std::array<std::uint8_t, 2> closePayload(std::uint16_t code) {
    // High byte first, as parseClosePayload() reads it: 1000 becomes 0x03 0xe8. The code is not
    // checked here.
    return {static_cast<std::uint8_t>(code >> 8), static_cast<std::uint8_t>(code)};
}

}  // namespace platform::net::websocket::detail
