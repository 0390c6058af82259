#pragma once
// The text of one soak message: its kind, sender, per-sender sequence number and the
// sender's clock at sending, so that the receiver can check who sent which message
// and measure latency on the same steady clock.
//
//   "<kind>@<sender>@<sequence>@<sent ns>"   kind: "p" private, "s" scene

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace soak {

enum class MessageKind { privateMessage, sceneMessage };

struct SoakMessage {
    MessageKind kind = MessageKind::privateMessage;
    std::uint32_t sender = 0;
    std::uint32_t sequence = 0;
    std::int64_t sentNs = 0;
};

std::string formatMessage(const SoakMessage& message);
// The message, or nothing when `text` is not exactly one of ours.
std::optional<SoakMessage> parseMessage(std::string_view text);

}  // namespace soak
