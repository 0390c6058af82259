/*
 * Converts a soak message to and from its one-line text. Formatting joins the fields with '@';
 * parsing takes off the kind prefix, then lets one helper consume the numbers from the front of
 * the same view, so they must be read in the order in which they were written.
 */
#include "bench/soak/soak_message.h"

#include <charconv>

namespace soak {
namespace {

// Reads a decimal number up to the next '@' (or the end when `last`), consuming it.
template <class T>
bool readField(std::string_view& text, T& value, bool last) {
    const std::size_t end = last ? text.size() : text.find('@');
    if (end == std::string_view::npos || end == 0) {
        return false;
    }
    const auto [ptr, error] = std::from_chars(text.data(), text.data() + end, value);
    // Stopping short of the separator is a failure, so "3x" is refused although from_chars reads
    // the 3. A number too large for T is refused as well.
    if (error != std::errc() || ptr != text.data() + end) {
        return false;
    }
    text.remove_prefix(last ? end : end + 1);
    return true;
}

}  // namespace

std::string formatMessage(const SoakMessage& message) {
    return std::string(message.kind == MessageKind::privateMessage ? "p@" : "s@") +
           std::to_string(message.sender) + "@" + std::to_string(message.sequence) + "@" +
           std::to_string(message.sentNs);
}

std::optional<SoakMessage> parseMessage(std::string_view text) {
    SoakMessage message;
    if (text.starts_with("p@")) {
        message.kind = MessageKind::privateMessage;
    } else if (text.starts_with("s@")) {
        message.kind = MessageKind::sceneMessage;
    } else {
        return std::nullopt;
    }
    text.remove_prefix(2);
    if (!readField(text, message.sender, false) || !readField(text, message.sequence, false) ||
        !readField(text, message.sentNs, true)) {
        return std::nullopt;
    }
    return message;
}

}  // namespace soak
