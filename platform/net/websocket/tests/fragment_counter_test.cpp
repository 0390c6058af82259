/*
 * Checks that FragmentCounter finds the frame boundaries in a raw byte stream and counts the data
 * frames of each message, however the bytes are cut up. The tests build streams with frame and
 * join, pass them through feedInPieces or straight to feed, and compare the answers with a table.
 * A counter carries its state from one feed to the next, so each case and piece size starts with a
 * new one.
 */
#include "platform/net/websocket/detail/fragment_counter.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace platform::net::websocket::detail {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Opcodes as RFC 6455 numbers them, held in the low four bits of a frame's first byte; those from
// 0x8 up are control frames, which may stand between the fragments of a message.
constexpr std::uint8_t kContinuation = 0x0;
constexpr std::uint8_t kText = 0x1;
constexpr std::uint8_t kBinary = 0x2;
constexpr std::uint8_t kPing = 0x9;

// One masked frame as a client sends it, with the shortest length encoding that fits
// unless `lengthBytes` asks for a longer one (2 or 8).
Bytes frame(std::uint8_t opcode, bool fin, std::size_t payload, int lengthBytes = 0) {
    // The top bit marks the last frame of a message.
    Bytes out{static_cast<std::uint8_t>((fin ? 0x80 : 0x00) | opcode)};
    if (lengthBytes == 0) {
        // Up to 125 the length fits in the second byte; 300 takes two more bytes and 70000 takes
        // eight.
        lengthBytes = payload < 126 ? 0 : payload <= 0xffff ? 2 : 8;
    }
    if (lengthBytes == 0) {
        out.push_back(static_cast<std::uint8_t>(0x80 | payload));
    } else {
        // In place of a length, 126 announces a 2-byte length and 127 an 8-byte one; 0x80 is the
        // mask bit.
        out.push_back(lengthBytes == 2 ? 0x80 | 126 : 0x80 | 127);
        // The length goes out with its highest byte first: 300 is sent as 0x01, 0x2c.
        for (int i = lengthBytes - 1; i >= 0; --i) {
            out.push_back(static_cast<std::uint8_t>((payload >> (8 * i)) & 0xff));
        }
    }
    // The mask only takes up its four bytes here. The payload is not combined with it, so the 0x81
    // bytes below stand in the stream as they are.
    const Bytes mask{0x11, 0x22, 0x33, 0x44};
    out.insert(out.end(), mask.begin(), mask.end());
    // Payload bytes that look like frame headers, so a miscount shows.
    out.insert(out.end(), payload, static_cast<std::uint8_t>(0x80 | kText));
    return out;
}

Bytes join(const std::vector<Bytes>& frames) {
    Bytes out;
    for (const Bytes& f : frames) {
        out.insert(out.end(), f.begin(), f.end());
    }
    return out;
}

// Feeds `stream` in pieces of `piece` bytes; true when no message broke the limit.
bool feedInPieces(FragmentCounter& counter, const Bytes& stream, std::size_t piece) {
    bool good = true;
    for (std::size_t at = 0; at < stream.size(); at += piece) {
        const std::size_t length = std::min(piece, stream.size() - at);
        // feed stands before the && so that it still gets the remaining pieces after a violation;
        // the other way round, short-circuiting would skip them. One bad piece keeps the result
        // false.
        good = counter.feed(std::span(stream).subspan(at, length)) && good;
    }
    return good;
}

// With a limit of 3, a message of three frames passes and the fourth frame breaks the limit. The
// "endless" case has no final frame, so the violation must show before the message ends. The
// lengths are chosen around the encodings: 126 is the smallest that needs two extra bytes, and 200
// and 3 are sent in longer forms than they need, which the counter has to skip correctly too.
TEST(FragmentCounterTest, CountsTheDataFramesOfEachMessageAgainstTheLimit) {
    const struct {
        const char* what;
        Bytes stream;
        bool withinLimitOf3;
    } cases[] = {
        {"single-frame messages",
         join({frame(kText, true, 5), frame(kBinary, true, 0), frame(kBinary, true, 300),
               frame(kText, true, 1)}),
         true},
        {"three frames",
         join({frame(kText, false, 0), frame(kContinuation, false, 0),
               frame(kContinuation, true, 4)}),
         true},
        {"four frames",
         join({frame(kBinary, false, 2), frame(kContinuation, false, 0),
               frame(kContinuation, false, 0), frame(kContinuation, true, 0)}),
         false},
        {"endless empty fragments",
         join({frame(kBinary, false, 0), frame(kContinuation, false, 0),
               frame(kContinuation, false, 0), frame(kContinuation, false, 0),
               frame(kContinuation, false, 0)}),
         false},
        {"pings between the frames do not count",
         join({frame(kText, false, 1), frame(kPing, true, 4), frame(kPing, true, 0),
               frame(kContinuation, false, 1), frame(kPing, true, 2),
               frame(kContinuation, true, 1)}),
         true},
        {"the count starts again with each message",
         join({frame(kText, false, 0), frame(kContinuation, false, 0),
               frame(kContinuation, true, 0), frame(kText, false, 0),
               frame(kContinuation, false, 0), frame(kContinuation, true, 0)}),
         true},
        {"16-bit and 64-bit lengths are skipped whole",
         join({frame(kBinary, false, 70000), frame(kContinuation, false, 200, 8),
               frame(kContinuation, true, 3, 2), frame(kText, true, 126)}),
         true},
        {"a long payload hides no frames",
         join({frame(kBinary, false, 1000), frame(kContinuation, false, 0),
               frame(kContinuation, false, 5, 8), frame(kContinuation, true, 0)}),
         false},
    };
    for (const auto& c : cases) {
        // Whole, byte by byte, and in pieces that split headers and payloads.
        for (const std::size_t piece :
             {c.stream.size(), std::size_t{1}, std::size_t{3}, std::size_t{7}, std::size_t{4096}}) {
            FragmentCounter counter;
            counter.start(3);
            EXPECT_EQ(feedInPieces(counter, c.stream, piece), c.withinLimitOf3)
                << c.what << ", pieces of " << piece;
        }
    }
}

// The stream holds four data frames of one unfinished message, which a limit of 3 would refuse. It
// passes both when start was not called and when start was given 0, which means no limit.
TEST(FragmentCounterTest, CountsNothingBeforeItStartsOrWithoutALimit) {
    const Bytes endless = join({frame(kBinary, false, 0), frame(kContinuation, false, 0),
                                frame(kContinuation, false, 0), frame(kContinuation, false, 0)});
    FragmentCounter notStarted;
    EXPECT_TRUE(notStarted.feed(endless));
    FragmentCounter unlimited;
    unlimited.start(0);
    EXPECT_TRUE(unlimited.feed(endless));
}

TEST(FragmentCounterTest, TellsWhenTheBytesEndWithAWholeMessage) {
    // Complete as it stands; the "cut short" case drops its last byte, leaving 9 of the 10 payload
    // bytes.
    const Bytes half = frame(kText, true, 10);
    const struct {
        const char* what;
        Bytes stream;
        std::uint64_t messagesEnded;
        // True when the last byte fed was the last of a data message, or nothing has come since
        // start. A ping at the end makes it false, though the message before it still counts as
        // ended.
        bool endsWithMessage;
    } cases[] = {
        {"nothing yet", {}, 0, true},
        {"one message", frame(kText, true, 5), 1, true},
        {"an empty message", frame(kBinary, true, 0), 1, true},
        {"two messages", join({frame(kText, true, 5), frame(kBinary, true, 300)}), 2, true},
        {"a payload cut short", Bytes(half.begin(), half.end() - 1), 0, false},
        {"a header cut short", join({frame(kText, true, 5), Bytes{0x81}}), 1, false},
        {"a message in fragments",
         join({frame(kText, false, 2), frame(kPing, true, 1), frame(kContinuation, true, 3)}), 1,
         true},
        {"the first fragment only", frame(kText, false, 2), 0, false},
        {"a ping after the message", join({frame(kText, true, 5), frame(kPing, true, 0)}), 1,
         false},
    };
    for (const auto& c : cases) {
        for (const std::size_t piece : {std::size_t{1}, std::size_t{3}, std::size_t{4096}}) {
            FragmentCounter counter;
            // Ended messages are counted even when there is no limit to enforce.
            counter.start(0);
            EXPECT_TRUE(feedInPieces(counter, c.stream, piece));
            EXPECT_EQ(counter.messagesEnded(), c.messagesEnded)
                << c.what << ", pieces of " << piece;
            EXPECT_EQ(counter.endsWithMessage(), c.endsWithMessage)
                << c.what << ", pieces of " << piece;
        }
    }
    // Unlike a started counter that has seen no bytes, one that was not started must answer false.
    FragmentCounter notStarted;
    EXPECT_FALSE(notStarted.endsWithMessage()) << "bytes before the upgrade tell nothing";
}

// With a limit of 1 the first message passes and the second breaks the limit with its second
// frame. The third would pass on its own, but the counter has to go on refusing.
TEST(FragmentCounterTest, AViolationStays) {
    FragmentCounter counter;
    counter.start(1);
    EXPECT_TRUE(counter.feed(frame(kText, true, 2)));
    EXPECT_FALSE(counter.feed(join({frame(kText, false, 0), frame(kContinuation, true, 0)})));
    EXPECT_FALSE(counter.feed(frame(kText, true, 2)));
}

}  // namespace
}  // namespace platform::net::websocket::detail
