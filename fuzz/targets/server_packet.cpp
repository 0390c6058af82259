// The server's reading of a client's binary packet after the login. A channel message
// it accepts is relayed as it is, so the relay must read back on the client side with
// the same channel and delay, and stay within the packet size.

#include <variant>

#include "backend/hub/packet.h"
#include "fuzz/fuzz_support.h"
#include "sdk/messaging/wire_format.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::span<const std::uint8_t> frame(data, size);
    const cloudd::hub::ClientPacket packet = cloudd::hub::parseClientPacket(frame);
    if (const auto* reason = std::get_if<cloudd::hub::Malformed>(&packet)) {
        FUZZ_CHECK(!cloudd::hub::describe(*reason).empty());
        return 0;
    }
    FUZZ_CHECK(size >= cloudd::hub::kHeaderSize && size <= cloudd::hub::kMaxPacketSize);
    if (const auto* message = std::get_if<cloudd::hub::ChannelMessage>(&packet)) {
        const auto inside = [&](std::span<const std::uint8_t> part) {
            return part.empty() ||
                   (part.data() >= data && part.data() + part.size() <= data + size);
        };
        FUZZ_CHECK(inside(message->preamble) && inside(message->text));
        const cloudd::hub::Bytes relay = cloudd::hub::makeRelay(*message);
        FUZZ_CHECK(relay.size() <= cloudd::hub::kMaxPacketSize);
        const cloud::wire::IncomingPacket received = cloud::wire::parsePacket(relay);
        const auto* delivered = std::get_if<cloud::wire::ChannelMessage>(&received);
        FUZZ_CHECK(delivered != nullptr);
        FUZZ_CHECK(delivered->channel == message->channel);
        FUZZ_CHECK(delivered->senderDelay == message->senderDelay);
    }
    return 0;
}
