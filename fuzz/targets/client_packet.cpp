// The client's handling of a received packet after the login (state 600): the packet
// is read, a delay probe's stamp turned into milliseconds against a clock the input
// also gives, and a channel message's delay combined with the client's own. The text
// handed on must be UTF-8 whatever the sender cut.

#include <cstring>
#include <variant>

#include "fuzz/fuzz_support.h"
#include "sdk/messaging/wire_format.h"

namespace {

bool isUtf8(std::string_view text) {
    // Re-decoding valid UTF-8 changes nothing; a broken sequence would become U+FFFD.
    return cloud::wire::decodeUtf8(fuzz::asBytes(text)) == text;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // The first 8 bytes are the client's clock, the rest the packet.
    std::int64_t nowTicks = 0;
    if (size >= sizeof nowTicks) {
        std::memcpy(&nowTicks, data, sizeof nowTicks);
        data += sizeof nowTicks;
        size -= sizeof nowTicks;
    }
    const std::span<const std::uint8_t> packet(data, size);
    const cloud::wire::IncomingPacket received = cloud::wire::parsePacket(packet);
    if (const auto* probe = std::get_if<cloud::wire::DelayProbe>(&received)) {
        const std::int32_t ms = cloud::wire::delayMillisecondsSince(probe->ticks, nowTicks);
        FUZZ_CHECK(cloud::wire::combinedDelay(ms, ms) == ms);
    } else if (const auto* message = std::get_if<cloud::wire::ChannelMessage>(&received)) {
        FUZZ_CHECK(isUtf8(message->text));
        const std::int32_t own = cloud::wire::delayMillisecondsSince(nowTicks, 0);
        const std::int32_t combined = cloud::wire::combinedDelay(own, message->senderDelay);
        FUZZ_CHECK(combined == 0 ||
                   (combined >= std::min<std::int32_t>(own, message->senderDelay) &&
                    combined <= std::max<std::int32_t>(own, message->senderDelay)));
    } else if (const auto* ignored = std::get_if<cloud::wire::IgnoredPacket>(&received)) {
        FUZZ_CHECK(!ignored->reason.empty());
    }
    return 0;
}
