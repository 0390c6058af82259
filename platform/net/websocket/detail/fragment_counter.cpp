/*
 * Walks a WebSocket byte stream frame by frame without keeping payloads. feed() gathers a header
 * byte by byte, onHeader() decodes it and counts data frames, and payloadLeft_ then tells feed()
 * how much to skip until onFrameEnd() notes a finished message. The state between calls sits in
 * members, so the input may be cut at any byte.
 */
#include "platform/net/websocket/detail/fragment_counter.h"

#include <algorithm>

namespace platform::net::websocket::detail {

namespace {
constexpr std::uint8_t kFinal = 0x80;
constexpr std::uint8_t kOpcode = 0x0f;
constexpr std::uint8_t kFirstControlOpcode = 0x08;
constexpr std::uint8_t kMasked = 0x80;
constexpr std::uint8_t kLength = 0x7f;
constexpr std::uint8_t kLength16 = 126;
constexpr std::uint8_t kLength64 = 127;
constexpr std::size_t kMaskBytes = 4;
}  // namespace

void FragmentCounter::start(std::size_t limit) {
    started_ = true;
    limit_ = limit;
}

bool FragmentCounter::feed(std::span<const std::uint8_t> bytes) {
    if (!started_ || violated_) {
        return !violated_;
    }
    while (!bytes.empty()) {
        // Cleared for each piece and set again by onFrameEnd(), so a ping or half a header after a
        // whole message leaves it false.
        endsWithMessage_ = false;
        if (payloadLeft_ > 0) {
            const auto skipped =
                static_cast<std::size_t>(std::min<std::uint64_t>(payloadLeft_, bytes.size()));
            payloadLeft_ -= skipped;
            bytes = bytes.subspan(skipped);
            if (payloadLeft_ == 0) {
                onFrameEnd();
            }
            continue;
        }
        header_[headerHave_++] = bytes.front();
        bytes = bytes.subspan(1);
        if (headerHave_ == 2) {
            // The second byte tells how long the header is.
            const std::uint8_t length = header_[1] & kLength;
            // A second byte of 0xfe means masked with a 16-bit length: 2 + 2 + 4 = 8 header bytes.
            // With no mask and a length below 126 the need stays 2, and the check below passes on
            // this same byte.
            headerNeed_ = 2 +
                          (length == kLength16   ? 2
                           : length == kLength64 ? 8
                                                 : 0) +
                          ((header_[1] & kMasked) != 0 ? kMaskBytes : 0);
        }
        if (headerHave_ == headerNeed_) {
            onHeader();
            if (violated_) {
                return false;
            }
        }
    }
    return true;
}

void FragmentCounter::onHeader() {
    const std::uint8_t length = header_[1] & kLength;
    std::uint64_t payload = length;
    if (length == kLength16 || length == kLength64) {
        payload = 0;
        const std::size_t lengthBytes = length == kLength16 ? 2 : 8;
        for (std::size_t i = 0; i < lengthBytes; ++i) {
            payload = (payload << 8U) | header_[2 + i];
        }
    }
    // Control frames may come between the frames of a message and do not count.
    finalDataFrame_ = false;
    if ((header_[0] & kOpcode) < kFirstControlOpcode) {
        ++framesOfMessage_;
        // With a limit of 3 the fourth data frame violates as soon as its header is complete.
        if (limit_ != 0 && framesOfMessage_ > limit_) {
            violated_ = true;
        }
        if ((header_[0] & kFinal) != 0) {
            framesOfMessage_ = 0;
            finalDataFrame_ = true;
        }
    }
    payloadLeft_ = payload;
    headerHave_ = 0;
    headerNeed_ = 2;
    // An empty payload gives feed() nothing to skip, so the frame has to end here, or an empty
    // final fragment would not end its message.
    if (payloadLeft_ == 0) {
        onFrameEnd();
    }
}

void FragmentCounter::onFrameEnd() {
    if (finalDataFrame_) {
        ++messagesEnded_;
        endsWithMessage_ = true;
    }
}

}  // namespace platform::net::websocket::detail
