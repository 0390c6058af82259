#pragma once
// Follows the frame headers in the bytes a WebSocket server reads after the upgrade and
// counts the data frames of the message in progress, so that a message of endless empty
// fragments (which no size limit sees) can be cut off; and the messages that came whole,
// so that the reader knows when nothing read waits in a buffer. Internal.

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

namespace platform::net::websocket::detail {

class FragmentCounter {
  public:
    // Counts nothing until started: the bytes before the upgrade are not frames.
    FragmentCounter() = default;
    // From now on, a message of more than `limit` frames is a violation (0: no limit).
    void start(std::size_t limit);

    // The data messages whose last frame came whole since the start.
    std::uint64_t messagesEnded() const { return messagesEnded_; }
    // True when the bytes fed so far end exactly with the last frame of a data message
    // (or when nothing was fed since the start).
    bool endsWithMessage() const { return started_ && endsWithMessage_; }

    // Feeds the next bytes of the stream, in order. False once a message had more frames
    // than the limit; it stays false.
    bool feed(std::span<const std::uint8_t> bytes);

  private:
    void onHeader();
    void onFrameEnd();

    bool started_ = false;
    std::size_t limit_ = 0;
    bool violated_ = false;
    std::array<std::uint8_t, 14> header_{};  // at most 2 + 8 length + 4 mask bytes
    std::size_t headerHave_ = 0;
    std::size_t headerNeed_ = 2;
    std::uint64_t payloadLeft_ = 0;
    std::size_t framesOfMessage_ = 0;
    bool finalDataFrame_ = false;  // of the frame being read
    bool endsWithMessage_ = true;
    std::uint64_t messagesEnded_ = 0;
};

}  // namespace platform::net::websocket::detail
