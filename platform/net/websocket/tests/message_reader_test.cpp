/*
 * Checks that MessageReader turns a byte stream into whole messages, control frames and errors,
 * the same way for any cut of the bytes. The tests build streams with frame and join; feed appends
 * them piece by piece, drains the reader with next after each piece and records the events in a
 * Seen. A reader has to be configured with the kind of peer and the limits before it gets bytes.
 * It keeps its state, including a failure, from one append to the next, so most tests make a new
 * one for each run.
 */
#include "platform/net/websocket/detail/message_reader.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace platform::net::websocket::detail {
namespace {

using Bytes = std::vector<std::uint8_t>;
using Kind = MessageReader::Kind;

// Opcodes from RFC 6455; where a test writes the whole first byte instead, 0x80 is added for a
// final frame, so 0x82 is a complete binary message.
constexpr std::uint8_t kContinuation = 0x0;
constexpr std::uint8_t kText = 0x1;
constexpr std::uint8_t kBinary = 0x2;
constexpr std::uint8_t kClose = 0x8;
constexpr std::uint8_t kPing = 0x9;

// One frame as a client sends it (masked unless `masked` is false), with the shortest
// length encoding that fits unless `lengthBytes` asks for another (0, 2 or 8).
Bytes frame(std::uint8_t first, const Bytes& payload, bool masked = true, int lengthBytes = -1) {
    // The first byte is taken as given, so a test can also set bits that no valid frame has: 0xc1
    // is a final text frame with a reserved bit set.
    Bytes out{first};
    const std::size_t size = payload.size();
    if (lengthBytes < 0) {
        // A negative value picks the shortest form: none for up to 125 bytes, 2 for up to 65535,
        // otherwise 8. An explicit 2 or 8 builds a length longer than needed, such as 5 sent in
        // two bytes, which the reader must refuse.
        lengthBytes = size < 126 ? 0 : size <= 0xffff ? 2 : 8;
    }
    const std::uint8_t maskBit = masked ? 0x80 : 0x00;
    if (lengthBytes == 0) {
        out.push_back(static_cast<std::uint8_t>(maskBit | size));
    } else {
        // 126 and 127 are markers that say how many length bytes follow, not lengths.
        out.push_back(static_cast<std::uint8_t>(maskBit | (lengthBytes == 2 ? 126 : 127)));
        // Highest byte first, so 300 becomes 0x01, 0x2c.
        for (int i = lengthBytes - 1; i >= 0; --i) {
            out.push_back(static_cast<std::uint8_t>((size >> (8 * i)) & 0xff));
        }
    }
    const Bytes key{0x11, 0x22, 0x33, 0x44};
    if (masked) {
        out.insert(out.end(), key.begin(), key.end());
    }
    for (std::size_t i = 0; i < size; ++i) {
        // The payload is really masked here, byte i with key byte i % 4, because the tests compare
        // the bytes the reader gives back. The reader has to keep its place in the key when a
        // payload is split between pieces.
        out.push_back(masked ? static_cast<std::uint8_t>(payload[i] ^ key[i % 4]) : payload[i]);
    }
    return out;
}
// The form for readable payloads: opcode and final bit come apart and the payload is text. It
// always uses the shortest length, so the tests for other encodings call the first form.
Bytes frame(std::uint8_t opcode, bool fin, const std::string& text, bool masked = true) {
    return frame(static_cast<std::uint8_t>((fin ? 0x80 : 0) | opcode),
                 Bytes(text.begin(), text.end()), masked);
}
// A payload of `size` bytes that look like frame headers, so that a miscount shows.
Bytes filler(std::size_t size) {
    Bytes out(size);
    for (std::size_t i = 0; i < size; ++i) {
        // Bytes 0, 3, 6 and so on are 0x81, the start of a final text frame; the others hold their
        // index modulo 256, so lost or shifted bytes change the content.
        out[i] = static_cast<std::uint8_t>(i % 3 == 0 ? 0x81 : i);
    }
    return out;
}

Bytes join(const std::vector<Bytes>& frames) {
    Bytes out;
    for (const Bytes& f : frames) {
        out.insert(out.end(), f.begin(), f.end());
    }
    return out;
}

// What the reader made of a stream.
struct Seen {
    std::vector<std::string> messages;  // "t:" or "b:" and the bytes
    std::vector<std::string> controls;  // the opcode in hex, ':' and the payload
    std::optional<FrameError> error;
    bool tooManyFrames = false;
    // Read once after the last event, and so also after a failure.
    bool holdsNothing = false;
};

// Feeds `stream` in pieces of `piece` bytes, taking every event after each piece.
Seen feed(MessageReader& reader, const Bytes& stream, std::size_t piece) {
    Seen seen;
    // at moves on inside the loop. A failure or a broken frame limit ends the feeding and leaves
    // the rest of the stream unread.
    for (std::size_t at = 0; at < stream.size() && !seen.error && !seen.tooManyFrames;) {
        const std::size_t length = std::min(piece, stream.size() - at);
        reader.append(std::span(stream).subspan(at, length));
        at += length;
        // One piece can complete several messages, so events are taken until the reader asks for
        // more bytes. Stopping after one event would leave finished messages behind.
        for (;;) {
            const MessageReader::Event event = reader.next();
            if (event.kind == Kind::needMore) {
                break;
            }
            // Copied into a string, so that Seen keeps the bytes whatever the reader does next.
            const std::string bytes(event.bytes.begin(), event.bytes.end());
            if (event.kind == Kind::message) {
                seen.messages.push_back((event.text ? "t:" : "b:") + bytes);
            } else if (event.kind == Kind::control) {
                // A ping with the payload "p1" is recorded as "9:p1".
                seen.controls.push_back(std::to_string(static_cast<int>(event.opcode)) + ":" +
                                        bytes);
            } else if (event.kind == Kind::failed) {
                seen.error = event.error;
                // Leaves only the inner loop; the outer condition then sees the error and stops.
                break;
            } else {
                seen.tooManyFrames = true;
                break;
            }
        }
    }
    seen.holdsNothing = reader.holdsNothing();
    return seen;
}

// Reads as a server does, expecting masked frames. In Limits the first number is the most bytes a
// message may have and the second the most data frames, where 0 means no limit.
Seen feedFromClient(const Bytes& stream, std::size_t piece, MessageReader::Limits limits = {}) {
    MessageReader reader;
    reader.configure(MessageReader::Peer::client, limits);
    return feed(reader, stream, piece);
}

// One byte at a time splits every header and payload at each possible place; 1 << 20 is more than
// any stream here, so it comes in one piece.
const std::size_t kPieces[] = {1, 3, 7, 4096, 1 << 20};

TEST(MessageReaderTest, JoinsFragmentsAndUnmasksWhateverThePiecesTheBytesComeIn) {
    const Bytes big = filler(70000);
    // Nine frames make six messages: "fra", an empty continuation and "gments" join into one, and
    // the ping between them is handed out as a control event without disturbing it. The 70000-byte
    // and 200-byte payloads use the 8-byte and 2-byte lengths.
    const Bytes stream =
        join({frame(kText, true, "one"), frame(kBinary, true, ""), frame(kText, false, "fra"),
              frame(kPing, true, "p1"), frame(kContinuation, false, ""),
              frame(kContinuation, true, "gments"), frame(0x82, big), frame(0x82, filler(200)),
              frame(kText, true, "x")});
    for (const std::size_t piece : kPieces) {
        const Seen seen = feedFromClient(stream, piece);
        ASSERT_FALSE(seen.error) << "pieces of " << piece;
        // An ASSERT, because the lines below index into the list.
        ASSERT_EQ(seen.messages.size(), 6U) << "pieces of " << piece;
        EXPECT_EQ(seen.messages[0], "t:one");
        EXPECT_EQ(seen.messages[1], "b:");
        EXPECT_EQ(seen.messages[2], "t:fragments") << "pieces of " << piece;
        EXPECT_EQ(seen.messages[3], "b:" + std::string(big.begin(), big.end()));
        // The 200 payload bytes and the two characters of "b:".
        EXPECT_EQ(seen.messages[4].size(), 202U);
        EXPECT_EQ(seen.messages[5], "t:x");
        EXPECT_EQ(seen.controls, std::vector<std::string>{"9:p1"});
        EXPECT_TRUE(seen.holdsNothing);
    }
}

TEST(MessageReaderTest, RefusesWhatNoPeerMaySend) {
    // One byte more than the 125 a control frame may carry.
    const Bytes longControl(126, 'c');
    // The text cases each break UTF-8 in another way: 0xc3 needs a continuation byte and 0x28 is
    // none, 0xc0 0xaf spells '/' in two bytes, 0xed 0xa0 0x80 is U+D800, and 0xe2 0x82 lacks its
    // third byte. The last two cases are both 101 bytes against a limit of 100, once in one frame
    // and once as 60 + 41.
    const struct {
        const char* what;
        Bytes stream;
        FrameError error;
    } cases[] = {
        {"an unmasked client frame", frame(kText, true, "hi", false),
         FrameError::bad_unmasked_frame},
        {"reserved bits", frame(0xc1, Bytes{'a'}), FrameError::bad_reserved_bits},
        {"an unknown opcode", frame(0x83, Bytes{'a'}), FrameError::bad_opcode},
        {"a long control frame", frame(0x89, longControl), FrameError::bad_control_size},
        {"a fragmented control frame", frame(kPing, false, "p"), FrameError::bad_control_fragment},
        {"a continuation with no message", frame(kContinuation, true, "x"),
         FrameError::bad_continuation},
        {"a new message inside a message",
         join({frame(kText, false, "a"), frame(kText, true, "b")}), FrameError::bad_data_frame},
        {"a 16-bit length that fits in 7 bits", frame(0x82, Bytes(5, 'x'), true, 2),
         FrameError::bad_size},
        {"a 64-bit length that fits in 16 bits", frame(0x82, Bytes(300, 'x'), true, 8),
         FrameError::bad_size},
        {"text that is not UTF-8", frame(0x81, Bytes{'a', 0xc3, 0x28}),
         FrameError::bad_frame_payload},
        {"an overlong form", frame(0x81, Bytes{0xc0, 0xaf}), FrameError::bad_frame_payload},
        {"a surrogate", frame(0x81, Bytes{0xed, 0xa0, 0x80}), FrameError::bad_frame_payload},
        {"text cut inside a code point", frame(0x81, Bytes{'a', 0xe2, 0x82}),
         FrameError::bad_frame_payload},
        {"a message over the limit", frame(0x82, Bytes(101, 'x')), FrameError::message_too_big},
        {"fragments over the limit together",
         join({frame(kBinary, false, std::string(60, 'x')),
               frame(kContinuation, true, std::string(41, 'x'))}),
         FrameError::message_too_big},
    };
    for (const auto& c : cases) {
        for (const std::size_t piece : {std::size_t{1}, std::size_t{4096}}) {
            // The limit of 100 bytes also holds for the 300-byte case with the 8-byte length,
            // which must still report bad_size: the encoding is judged before the message size.
            const Seen seen = feedFromClient(c.stream, piece, {100, 0});
            EXPECT_EQ(seen.error, c.error) << c.what << ", pieces of " << piece;
            // Nothing may be handed out from a refused stream, not even the fragment that was
            // valid.
            EXPECT_TRUE(seen.messages.empty()) << c.what;
        }
    }
    // A code point split between two fragments is whole in the message.
    const Seen split =
        feedFromClient(join({frame(0x01, Bytes{'a', 0xe2}), frame(0x80, Bytes{0x82, 0xac})}), 1);
    EXPECT_FALSE(split.error);
    // The euro sign is 0xe2 0x82 0xac, cut here after its first byte. Checking each fragment on
    // its own would refuse valid text.
    EXPECT_EQ(split.messages, std::vector<std::string>{"t:a\xe2\x82\xac"});
    // A server's frames must not be masked.
    MessageReader fromServer;
    fromServer.configure(MessageReader::Peer::server, {});
    EXPECT_EQ(feed(fromServer, frame(kText, true, "hi"), 4096).error, FrameError::bad_masked_frame);
    // A new reader, because the first one has failed and would keep reporting that. The same text
    // without a mask must now pass, which shows that the mask alone was refused.
    MessageReader fromServerAgain;
    fromServerAgain.configure(MessageReader::Peer::server, {});
    const Seen unmasked = feed(fromServerAgain, frame(kText, true, "hi", false), 4096);
    EXPECT_FALSE(unmasked.error);
    EXPECT_EQ(unmasked.messages, std::vector<std::string>{"t:hi"});
}

// Going over the frame limit is an event of its own, not a FrameError, so the two are checked
// apart. Control frames do not count, and each new message starts from zero. The unfinished stream
// of empty fragments has to be stopped although it never adds a byte to the message size.
TEST(MessageReaderTest, CountsTheDataFramesOfEachMessageAgainstTheLimit) {
    const struct {
        const char* what;
        Bytes stream;
        bool withinLimitOf3;
    } cases[] = {
        {"single-frame messages",
         join({frame(kText, true, "hello"), frame(kBinary, true, ""), frame(0x82, filler(300)),
               frame(kText, true, "x")}),
         true},
        {"three frames",
         join({frame(kText, false, ""), frame(kContinuation, false, ""),
               frame(kContinuation, true, "abcd")}),
         true},
        {"four frames",
         join({frame(kBinary, false, "ab"), frame(kContinuation, false, ""),
               frame(kContinuation, false, ""), frame(kContinuation, true, "")}),
         false},
        {"endless empty fragments",
         join({frame(kBinary, false, ""), frame(kContinuation, false, ""),
               frame(kContinuation, false, ""), frame(kContinuation, false, ""),
               frame(kContinuation, false, "")}),
         false},
        {"pings between the frames do not count",
         join({frame(kText, false, "a"), frame(kPing, true, "pppp"), frame(kPing, true, ""),
               frame(kContinuation, false, "b"), frame(kPing, true, "pp"),
               frame(kContinuation, true, "c")}),
         true},
        {"the count starts again with each message",
         join({frame(kText, false, ""), frame(kContinuation, false, ""),
               frame(kContinuation, true, ""), frame(kText, false, ""),
               frame(kContinuation, false, ""), frame(kContinuation, true, "")}),
         true},
        {"a long payload hides no frames",
         join({frame(0x02, filler(1000)), frame(kContinuation, false, ""),
               frame(0x00, filler(5), true, 8 - 8), frame(kContinuation, true, "")}),
         false},
    };
    for (const auto& c : cases) {
        for (const std::size_t piece : kPieces) {
            // 1 << 20 bytes is far above these messages, so only the limit of 3 frames can stop
            // them.
            const Seen seen = feedFromClient(c.stream, piece, {1 << 20, 3});
            EXPECT_FALSE(seen.error) << c.what;
            EXPECT_EQ(!seen.tooManyFrames, c.withinLimitOf3) << c.what << ", pieces of " << piece;
        }
        // With 0 in place of 3 the same streams must pass, including the ones refused above.
        EXPECT_FALSE(feedFromClient(c.stream, 4096, {1 << 20, 0}).tooManyFrames)
            << c.what << ": no limit";
    }
}

TEST(MessageReaderTest, HoldsNothingOnlyWhenEveryByteWasHandedOutWhole) {
    // The "payload cut short" case leaves out the last of its ten payload bytes.
    const Bytes message = frame(kText, true, "0123456789");
    // The first fragment arrives complete but still counts as held, since its message has not been
    // handed out. A ping at the end leaves nothing behind because it is an event itself. The cut
    // ping announces two payload bytes, 0x82 being the mask bit and 2, and brings only one.
    const struct {
        const char* what;
        Bytes stream;
        bool holdsNothing;
    } cases[] = {
        {"nothing yet", {}, true},
        {"one message", frame(kText, true, "hello"), true},
        {"two messages", join({frame(kText, true, "hello"), frame(0x82, filler(300))}), true},
        {"a payload cut short", Bytes(message.begin(), message.end() - 1), false},
        {"a header cut short", join({frame(kText, true, "hello"), Bytes{0x81}}), false},
        {"the first fragment only", frame(kText, false, "ab"), false},
        {"a message, then a ping", join({frame(kText, true, "hello"), frame(kPing, true, "")}),
         true},
        {"a ping cut short", Bytes{0x89, 0x82, 0, 0, 0, 0, 'p'}, false},
    };
    for (const auto& c : cases) {
        for (const std::size_t piece : {std::size_t{1}, std::size_t{3}, std::size_t{4096}}) {
            EXPECT_EQ(feedFromClient(c.stream, piece).holdsNothing, c.holdsNothing)
                << c.what << ", pieces of " << piece;
        }
    }
}

// holdsNextMessage looks ahead in the bytes already appended. A ping in front of a whole message
// does not matter, while a close frame, an invalid frame or a missing last byte makes the answer
// false.
TEST(MessageReaderTest, TellsWhetherTheNextMessageHasComeWholeAfterTheFirst) {
    const Bytes first = frame(kText, true, "first");
    const Bytes next = frame(0x82, filler(300));
    const struct {
        const char* what;
        Bytes after;  // what follows the first message
        bool ready;
    } cases[] = {
        {"nothing", {}, false},
        {"a whole message", next, true},
        {"a message cut short", Bytes(next.begin(), next.end() - 1), false},
        {"a header cut short", Bytes{0x82}, false},
        {"a ping, then a whole message", join({frame(kPing, true, "p"), next}), true},
        {"a ping only", frame(kPing, true, "p"), false},
        {"a close frame, then a message", join({frame(kClose, true, ""), next}), false},
        {"the first fragment of a message", frame(kBinary, false, "ab"), false},
        {"a frame no peer may send", frame(0x83, true, "x"), false},
    };
    for (const auto& c : cases) {
        MessageReader reader;
        reader.configure(MessageReader::Peer::client, {});
        // Both parts go in with one append, so what follows is already in the reader when the
        // first message is taken.
        reader.append(join({first, c.after}));
        ASSERT_EQ(reader.next().kind, Kind::message) << c.what;
        EXPECT_EQ(reader.holdsNextMessage(), c.ready) << c.what;
        if (c.ready) {
            // Looking ahead must not consume anything: the next event is still the message, or the
            // ping where one stands before it.
            EXPECT_EQ(reader.next().kind, c.after == next ? Kind::message : Kind::control)
                << c.what;
        }
    }
    // Without bytes there is no next message, and the question must be answerable before the first
    // append.
    MessageReader empty;
    empty.configure(MessageReader::Peer::client, {});
    EXPECT_FALSE(empty.holdsNextMessage());
}

// Releasing the buffer after a message was read brings the capacity to 0 but keeps the
// configuration, so "again" is read without another configure. After the frame with a reserved
// bit, a valid frame gets the same error as before, so a failed reader cannot be used for further
// messages.
TEST(MessageReaderTest, AFailureStaysAndTheBufferCanBeGivenBack) {
    MessageReader reader;
    reader.configure(MessageReader::Peer::client, {100, 0});
    EXPECT_EQ(feed(reader, frame(kText, true, "ok"), 4096).messages.size(), 1U);
    EXPECT_GT(reader.capacity(), 0U);
    reader.release();
    EXPECT_EQ(reader.capacity(), 0U);
    EXPECT_EQ(feed(reader, frame(kText, true, "again"), 4096).messages,
              std::vector<std::string>{"t:again"});
    EXPECT_EQ(feed(reader, frame(0xc1, Bytes{'a'}), 4096).error, FrameError::bad_reserved_bits);
    EXPECT_EQ(feed(reader, frame(kText, true, "after"), 4096).error, FrameError::bad_reserved_bits);
}

// Guards against reserving memory for an announced length before its bytes arrive. The header
// promises 60000 bytes, well inside the limit of 1 << 20, yet the buffer may only follow what was
// received.
TEST(MessageReaderTest, ItsBufferGrowsWithWhatCameNotWithWhatAHeaderAnnounces) {
    MessageReader reader;
    reader.configure(MessageReader::Peer::client, {1 << 20, 0});
    const Bytes stream = frame(0x82, filler(60000));
    // The header and a few bytes of a long frame: the next read gets a small buffer.
    std::size_t at = 0;
    // Appends the next bytes and takes a single event; at is the number of bytes delivered so far,
    // which the checks below use as their measure.
    const auto give = [&](std::size_t bytes) {
        reader.append(std::span(stream).subspan(at, bytes));
        at += bytes;
        return reader.next();
    };
    // The header has 8 bytes: two to start, two of length and four of mask. So 24 bytes bring 16
    // of the 60000 payload bytes.
    EXPECT_EQ(give(24).kind, Kind::needMore);
    reader.prepare(reader.readSizeHint());
    EXPECT_LT(reader.capacity(), 4096U) << "a large buffer for bytes that never came";
    // As the payload comes, the reads grow with it, and the message still comes whole.
    while (at < stream.size()) {
        const std::size_t hint = reader.readSizeHint();
        // The next read may be as large as what has already come, or 1536 bytes at the start, so
        // the reads can about double each time. The hint also has to stay above zero, or this loop
        // would make no progress.
        EXPECT_LE(hint, std::max<std::size_t>(1536, at));
        const MessageReader::Event event = give(std::min(hint, stream.size() - at));
        // give has already moved at, so this asks whether the piece just given was the last one.
        if (at < stream.size()) {
            EXPECT_EQ(event.kind, Kind::needMore);
        } else {
            EXPECT_EQ(event.kind, Kind::message);
            EXPECT_EQ(event.bytes.size(), 60000U);
        }
    }
}

}  // namespace
}  // namespace platform::net::websocket::detail
