/*
 * Gives a test one launched connection together with a record of what it reports. launchSdkPlayer
 * allocates the player, attaches handlers that append to its lists, starts the login and hands the
 * player over; the test then pumps the engine loop and looks at the lists. The handlers keep a
 * plain pointer to the player, so it must outlive the last report of its connection.
 */
#pragma once
// A game-side connection (CloudGame) driven by a headless engine loop in the test:
// what it reported, in order, on the game thread.

#include <algorithm>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "platform/engine/headless_runner.h"
#include "sdk/core/cloud_game.h"
#include "sdk/testing/engine_pump.h"

namespace integration {

struct SdkPlayer {
    std::shared_ptr<cloud::CloudGame> game;
    std::vector<std::pair<bool, std::int32_t>> reports;  // (completion, value); game thread
    std::vector<std::string> privateMessages;            // game thread

    // A refused login completes too, so check the code with count afterwards.
    bool completed() const {
        return std::any_of(reports.begin(), reports.end(), [](const auto& r) { return r.first; });
    }
    int count(bool completion, std::int32_t value) const {
        return static_cast<int>(
            std::count(reports.begin(), reports.end(), std::make_pair(completion, value)));
    }
};

// Creates and launches a connection; game thread.
inline std::unique_ptr<SdkPlayer> launchSdkPlayer(const std::string& userId,
                                                  const std::string& password,
                                                  const std::string& gguid,
                                                  const std::vector<std::uint8_t>& certificate) {
    auto player = std::make_unique<SdkPlayer>();
    // Stays valid after the return, since handing over the unique_ptr does not move the object.
    SdkPlayer* p = player.get();
    p->game = std::make_shared<cloud::CloudGame>(userId, password, gguid, certificate);
    p->game->onStateChanged
        .attach([p](std::int32_t s, std::int32_t, cloud::CloudGame&) {
            p->reports.emplace_back(false, s);
        })
        .release();
    p->game->onCompletion
        .attach([p](std::int32_t code, cloud::CloudGame&) { p->reports.emplace_back(true, code); })
        .release();
    p->game->onPrivateMessageIn
        .attach([p](const std::string& message, std::int32_t, cloud::CloudGame&) {
            p->privateMessages.push_back(message);
        })
        .release();
    // Comes last so that no early report is missed.
    p->game->KelmLaunch();
    return player;
}

}  // namespace integration
