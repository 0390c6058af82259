#include "sdk/core/event_pump.h"

#include <algorithm>

#include "platform/engine/engine.h"
#include "platform/engine/game_object.h"
#include "sdk/core/cloud_game.h"

namespace cloud {

void _QelUged_::SetCloudGame(const std::shared_ptr<CloudGame>& tg) {
    if (!tg) {
        return;
    }
    std::lock_guard guard(allGame_->lock);
    auto& games = allGame_->games;
    const bool known = std::any_of(games.begin(), games.end(),
                                   [&](const auto& entry) { return entry.first == tg.get(); });
    if (!known) {
        games.emplace_back(tg.get(), tg);
    }
}

void _QelUged_::ResetCloudGame(CloudGame& tg) {
    std::lock_guard guard(allGame_->lock);
    std::erase_if(allGame_->games, [&](const auto& entry) { return entry.first == &tg; });
}

std::vector<std::shared_ptr<CloudGame>> _QelUged_::registeredGames() const {
    std::vector<std::shared_ptr<CloudGame>> alive;
    std::lock_guard guard(allGame_->lock);
    for (const auto& entry : allGame_->games) {
        if (auto game = entry.second.lock()) {
            alive.push_back(std::move(game));
        }
    }
    return alive;
}

// Game thread.
void _QelUged_::onCreate() {
    // Each step on its own: one failing must not keep the others from running.
    try {
        engine().keepAcrossLoads(gameObject());
    } catch (...) {
    }
    try {
        gameObject().keepAcrossLoads();
    } catch (...) {
    }
    try {
        gameObject().root().keepAcrossLoads();
    } catch (...) {
    }
}

// Game thread: the heartbeat of every registered connection, walked outside the lock
// so that registrations from other threads never meet a walk in progress.
void _QelUged_::onFixedUpdate() {
    for (const auto& game : registeredGames()) {
        if (!game->Disposed()) {
            game->EventDispatcher();
        }
    }
}

// Game thread. The copy is walked outside the list lock: Dispose takes the
// connection's lock and then this list's lock, so holding the list lock here would
// invert that order against a Dispose running on another thread.
void _QelUged_::onApplicationQuit() {
    try {
        for (const auto& game : registeredGames()) {
            game->Dispose();
        }
    } catch (...) {
    }
}

}  // namespace cloud
