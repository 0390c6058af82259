/*
 * Works out what the DP sends for each text it hears, and updates the registry on the way. The
 * text is parsed into one of several message types, and each type has its own branch that records,
 * answers or does both; the replies are returned for the caller to send. A nonzero own player id
 * opens the way for requests, and being online opens it for repeated announcements. A closed
 * notice only sets a due time, and both the message path and the regular tick go through the same
 * check of it.
 */
#include "dp/central_peer.h"

#include <fmt/format.h>

#include <type_traits>

#include "platform/log/log.h"

namespace dp {
namespace {

// Names come from other players' messages: control characters are written as escapes
// so that a name cannot start a forged log line.
std::string printable(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (const char c : text) {
        // Plain char may be signed, and then the bytes of UTF-8 text would be negative and count
        // as control characters. As unsigned values they pass unchanged, while a line feed becomes
        // \x0a.
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte == 0x7f) {
            out += fmt::format("\\x{:02x}", byte);
        } else {
            out += c;
        }
    }
    return out;
}

}  // namespace

CentralPeer::CentralPeer(Registry& registry, std::string userid, std::uint64_t run,
                         std::chrono::milliseconds reannounceGap)
    : registry_(registry), userid_(std::move(userid)), run_(run), reannounceGap_(reannounceGap) {}

void CentralPeer::loggedIn(std::uint32_t ownPoid) {
    ownPoid_ = ownPoid;
}

std::vector<Outgoing> CentralPeer::online(Clock::time_point now) {
    online_ = true;
    return announceToKnownPlayers(now);
}

void CentralPeer::offline() {
    // With the id at 0, handle ignores what it hears until the next login. A pending repeat is
    // dropped because online tells all known players anyway.
    ownPoid_ = 0;
    online_ = false;
    reannounceAt_.reset();
}

std::vector<Outgoing> CentralPeer::announceToKnownPlayers(Clock::time_point now) {
    lastAnnounce_ = now;
    // Left set, the due time would stay in the past and each tick would announce again.
    reannounceAt_.reset();
    std::vector<Outgoing> out;
    const std::string text = dpAnswer(ownPoid_, userid_, run_);
    for (const std::uint32_t poid : registry_.knownPlayers()) {
        if (poid != ownPoid_) {
            out.push_back(Outgoing::to(poid, text));
        }
    }
    platform::log::info("dp: told {} known player(s) that the DP is player {}", out.size(),
                        ownPoid_);
    return out;
}

std::vector<Outgoing> CentralPeer::answer(const AskForDp& ask) {
    registry_.recordDevice(ask.poid, ask.userid);
    std::vector<Outgoing> out;
    out.push_back(Outgoing::to(ask.poid, dpAnswer(ownPoid_, userid_, run_)));
    for (const auto& [store, merchant] : registry_.merchants()) {
        out.push_back(Outgoing::to(ask.poid, merchantAnnouncement(store, merchant)));
    }
    for (const auto& [key, status] : registry_.stock()) {
        // The registry's key has its two parts in the opposite order to the message's fields,
        // hence second before first.
        out.push_back(Outgoing::to(ask.poid, stockMessage({key.second, status, key.first})));
    }
    platform::log::info(
        "dp: player {} ({}) asked for the DP; sent {} merchant(s), {} stock state(s)", ask.poid,
        printable(ask.userid), registry_.merchants().size(), registry_.stock().size());
    return out;
}

std::vector<Outgoing> CentralPeer::handle(std::string_view text, Clock::time_point now) {
    // The tests against the DP's own id and the "dp" text both need a real id, so nothing is
    // parsed or recorded before a login.
    if (ownPoid_ == 0) {
        return {};
    }
    const auto incoming = parseIncoming(text);
    if (!incoming) {
        return {};
    }
    return std::visit(
        [&](const auto& message) -> std::vector<Outgoing> {
            using Message = std::decay_t<decltype(message)>;
            if constexpr (std::is_same_v<Message, AskForDp>) {
                return message.poid == ownPoid_ ? std::vector<Outgoing>{} : answer(message);
            } else if constexpr (std::is_same_v<Message, MerchantLogin>) {
                if (message.poid == ownPoid_) {
                    return {};
                }
                registry_.recordMerchant(message.store, message.poid);
                platform::log::info("dp: player {} serves store {}", message.poid,
                                    printable(message.store));
                return {Outgoing::onScene(merchantAnnouncement(message.store, message.poid))};
            } else if constexpr (std::is_same_v<Message, StockState>) {
                registry_.recordStock(message);
                return {};
            } else if constexpr (std::is_same_v<Message, DeviceExit>) {
                // Only a device that was known gives a player id back; an exit for an unknown user
                // id passes without a log line.
                if (const auto poid = registry_.forgetDevice(message.userid)) {
                    platform::log::info("dp: player {} ({}) left", *poid,
                                        printable(message.userid));
                }
                return {};
            } else {
                // A message type added later without its own branch ends up here and stops the
                // build.
                static_assert(std::is_same_v<Message, ClosedNoticeHeard>);
                // Further notices do not move a due time that is already set. With the last
                // announcement at 5000 ms and a gap of 1000 ms, a notice at 5300 is due at 6000,
                // and one at 7000 is due at once.
                if (online_ && !reannounceAt_) {
                    reannounceAt_ =
                        lastAnnounce_ ? std::max(now, *lastAnnounce_ + reannounceGap_) : now;
                    platform::log::warning(
                        "dp: \"{}\" was heard while this DP is online; telling every known player "
                        "again",
                        kClosedNotice);
                }
                // Sends now if the time has come; otherwise the due time waits for a later tick.
                return tick(now);
            }
        },
        *incoming);
}

std::vector<Outgoing> CentralPeer::tick(Clock::time_point now) {
    if (!online_ || !reannounceAt_ || now < *reannounceAt_) {
        return {};
    }
    return announceToKnownPlayers(now);
}

}  // namespace dp
