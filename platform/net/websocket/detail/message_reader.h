#pragma once
// Turns the bytes a WebSocket peer sends into whole messages and control frames, in a
// buffer of its own that exists only while it holds bytes. A message in fragments is
// joined in place: each fragment's payload moves down behind the one before, so the
// message comes out as one span without a second buffer. Internal.
//
// Use: prepare() room, read into it, commit() what came, then next() until it says it
// needs more. The span of a message or control frame stays valid until the next call of
// next(), prepare() or release().

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>

#include "platform/net/websocket/detail/frame.h"

namespace platform::net::websocket::detail {

class MessageReader {
  public:
    struct Limits {
        std::size_t maxMessageBytes = 16 * 1024 * 1024;
        std::size_t maxFramesPerMessage = 0;  // 0: no limit
    };
    // The peer is a client, whose frames must be masked, or a server, whose must not.
    enum class Peer { client, server };

    enum class Kind {
        needMore,
        message,  // a whole data message: `bytes`, `text`
        control,  // a ping, pong or close frame: `opcode`, `bytes` (unmasked)
        failed,   // `error`; the reader stays failed
        tooManyFrames,
    };
    struct Event {
        Kind kind = Kind::needMore;
        std::span<const std::uint8_t> bytes;
        bool text = false;
        Opcode opcode = Opcode::binary;
        std::optional<FrameError> error;
    };

    void configure(Peer peer, Limits limits);
    void setMaxMessageBytes(std::size_t limit) { limits_.maxMessageBytes = limit; }
    void setMaxFramesPerMessage(std::size_t limit) { limits_.maxFramesPerMessage = limit; }

    std::span<std::uint8_t> prepare(std::size_t bytes);
    void commit(std::size_t bytes) { end_ += bytes; }
    Event next();

    // How many bytes the next read should ask for: up to the rest of the frame in
    // progress, but no more than the message has brought so far, within bounds.
    std::size_t readSizeHint() const;
    // True when every byte taken in was handed out whole: no message, frame or header is
    // in progress.
    bool holdsNothing() const;
    // True when the bytes after the message last handed out already hold the next data
    // message whole (control frames before it included): next() will give it without
    // another read.
    bool holdsNextMessage() const;
    std::size_t capacity() const { return capacity_; }
    // Gives the buffer back; only when holdsNothing().
    void release();
    // prepare(), copy and commit() in one, for bytes read elsewhere (those that came with
    // an HTTP answer, in the same read).
    void append(std::span<const std::uint8_t> bytes);

  private:
    std::uint8_t* at(std::size_t offset) { return storage_.get() + begin_ + offset; }
    std::size_t unread() const { return end_ - begin_ - scan_; }
    static Event only(Kind kind);
    Event fail(FrameError error);
    // Drops the bytes between the message so far and the unparsed rest.
    void closeGap();

    Peer peer_ = Peer::client;
    Limits limits_;
    std::unique_ptr<std::uint8_t[]> storage_;
    std::size_t capacity_ = 0;
    std::size_t begin_ = 0;  // first byte not yet given out
    std::size_t end_ = 0;    // one past the last byte read
    // Offsets from begin_: the joined payload of the message in progress is [0, joined_),
    // the next byte to parse is at scan_.
    std::size_t joined_ = 0;
    std::size_t scan_ = 0;
    bool handedOut_ = false;  // the last event's bytes are dropped by the next call

    // The data frame in progress.
    bool inFrame_ = false;
    bool frameFin_ = false;
    std::uint64_t frameLeft_ = 0;
    std::optional<std::array<std::uint8_t, 4>> frameMask_;
    std::size_t maskPhase_ = 0;
    // The message in progress.
    bool messageOpen_ = false;
    bool messageText_ = false;
    std::size_t framesOfMessage_ = 0;
    std::optional<FrameError> failure_;
    bool tooManyFrames_ = false;
};

}  // namespace platform::net::websocket::detail
