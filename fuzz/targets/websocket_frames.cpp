// The WebSocket layer's reading of a peer's frames, byte stream in, messages and
// control frames out. The first byte chooses the size of the pieces the stream comes in
// and the limits; whatever the pieces, the reader must see the same events, never hand
// out a message over the size limit, and never a control frame over 125 bytes. When it
// says the next message has come whole, it must not ask for more bytes before that one.

#include <string>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "platform/net/websocket/detail/message_reader.h"

namespace {

using platform::net::websocket::detail::MessageReader;

std::vector<std::string> readAll(std::span<const std::uint8_t> stream, std::size_t piece,
                                 MessageReader::Peer peer, MessageReader::Limits limits) {
    MessageReader reader;
    reader.configure(peer, limits);
    std::vector<std::string> events;
    for (std::size_t at = 0; at < stream.size();) {
        const std::size_t length = std::min(piece, stream.size() - at);
        reader.append(stream.subspan(at, length));
        at += length;
        bool nextPromised = false;
        for (;;) {
            const MessageReader::Event event = reader.next();
            using Kind = MessageReader::Kind;
            if (event.kind == Kind::needMore) {
                FUZZ_CHECK(!nextPromised);
                break;
            }
            if (event.kind == Kind::message) {
                FUZZ_CHECK(event.bytes.size() <= limits.maxMessageBytes);
                nextPromised = reader.holdsNextMessage();
            }
            if (event.kind == Kind::control) {
                FUZZ_CHECK(event.bytes.size() <= 125);
            }
            std::string seen = std::to_string(static_cast<int>(event.kind)) + ":" +
                               std::to_string(static_cast<int>(event.opcode)) + ":" +
                               (event.text ? "t:" : "b:");
            seen.append(event.bytes.begin(), event.bytes.end());
            if (event.error) {
                seen += ":" + std::to_string(static_cast<int>(*event.error));
            }
            events.push_back(std::move(seen));
            if (event.kind == Kind::failed || event.kind == Kind::tooManyFrames) {
                return events;
            }
        }
    }
    return events;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) {
        return 0;
    }
    const std::uint8_t choice = data[0];
    const std::span<const std::uint8_t> stream(data + 1, size - 1);
    const std::size_t piece = 1 + (choice & 0x0f);
    const auto peer =
        (choice & 0x10) != 0 ? MessageReader::Peer::server : MessageReader::Peer::client;
    const MessageReader::Limits limits{(choice & 0x20) != 0 ? 64U : 1U << 20,
                                       (choice & 0x40) != 0 ? 3U : 0U};
    const std::vector<std::string> whole = readAll(stream, stream.size() + 1, peer, limits);
    FUZZ_CHECK(readAll(stream, piece, peer, limits) == whole);
    return 0;
}
