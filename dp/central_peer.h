#pragma once
// The DP's answers: what it sends for each message it hears, given what the registry
// knows. No I/O: the caller sends the returned messages in order and writes the
// registry's changes to the durable store.
//
//   "getDP@poid%userid"          the device is recorded; privately: "dp", then every
//                                merchant ("商家poid") and every stock state it knows
//   "商家登入@store@已登入@poid"  the merchant is recorded and announced on the scene
//   "商家獎品庫存@..."            the latest state per store and prize is kept
//   "<userid>exit@我的poid"       the device of that user id is forgotten, with the
//                                stores its merchant device served
//   "中央伺服器已關閉" heard      devices heard that the DP went away (a close-time message
//                                of one of its own earlier connections arriving late, or a
//                                forged one): every known player gets "dp" again, at most
//                                once per `reannounceGap`
// Requests naming the DP's own player id are its own and ignored, like every malformed
// message.
//
// Game thread only; time is passed in.

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "dp/registry.h"

namespace dp {

struct Outgoing {
    enum class Channel { privately, scene };
    Channel channel = Channel::privately;
    std::uint32_t poid = 0;  // the addressee of a private message
    std::string text;
    bool operator==(const Outgoing&) const = default;

    static Outgoing to(std::uint32_t poid, std::string text) {
        return {Channel::privately, poid, std::move(text)};
    }
    static Outgoing onScene(std::string text) { return {Channel::scene, 0, std::move(text)}; }
};

class CentralPeer {
  public:
    using Clock = std::chrono::steady_clock;
    static constexpr std::chrono::milliseconds kDefaultReannounceGap{1000};

    // `userid` is the DP's own account (no "%" or "@" in it), `run` the number of this
    // start; both go into every "dp" answer.
    CentralPeer(Registry& registry, std::string userid, std::uint64_t run,
                std::chrono::milliseconds reannounceGap = kDefaultReannounceGap);

    // A session logged in as `ownPoid`: from now on requests are answered.
    void loggedIn(std::uint32_t ownPoid);
    // The session entered the scene: "dp" to every player the DP knows, for a device
    // never asks again after it heard "中央伺服器已關閉".
    std::vector<Outgoing> online(Clock::time_point now);
    // The session ended; nothing is answered until the next login.
    void offline();

    // What to send for `text`, heard privately or on the scene.
    std::vector<Outgoing> handle(std::string_view text, Clock::time_point now);
    // A re-announcement that has come due.
    std::vector<Outgoing> tick(Clock::time_point now);

    std::uint32_t ownPoid() const { return ownPoid_; }

  private:
    std::vector<Outgoing> answer(const AskForDp& ask);
    std::vector<Outgoing> announceToKnownPlayers(Clock::time_point now);

    Registry& registry_;
    const std::string userid_;
    const std::uint64_t run_;
    const std::chrono::milliseconds reannounceGap_;
    std::uint32_t ownPoid_ = 0;  // 0 while no session is logged in
    bool online_ = false;
    std::optional<Clock::time_point> lastAnnounce_;
    std::optional<Clock::time_point> reannounceAt_;
};

}  // namespace dp
