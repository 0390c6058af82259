/*
 * Keeps one state per login load, in an array indexed by the enum's value, and tells the caller
 * when the last running one ends. Loads that belong together must all be begun before one of them
 * ends, or end() reports the last one too early.
 */
#include "game/cloud/login_loads.h"

#include <algorithm>

namespace game {

void LoginLoads::begin(LoginLoad load) {
    states_[static_cast<std::size_t>(load)] = State::running;
}

bool LoginLoads::end(LoginLoad load, bool succeeded) {
    State& state = states_[static_cast<std::size_t>(load)];
    if (state != State::running) {
        return false;
    }
    state = succeeded ? State::succeeded : State::failed;
    // With prizes failed and storeNames still running this is false; when storeNames ends it is
    // true, whatever prizes did.
    return !pending();
}

bool LoginLoads::pending() const {
    return std::find(states_.begin(), states_.end(), State::running) != states_.end();
}

std::vector<LoginLoad> LoginLoads::failed() const {
    std::vector<LoginLoad> loads;
    for (std::size_t i = 0; i < kCount; ++i) {
        if (states_[i] == State::failed) {
            loads.push_back(static_cast<LoginLoad>(i));
        }
    }
    return loads;
}

void LoginLoads::clear() {
    states_.fill(State::idle);
}

std::string_view loginLoadName(LoginLoad load) {
    switch (load) {
        case LoginLoad::playerRecord:
            return "player record";
        case LoginLoad::prizes:
            return "prizes";
        case LoginLoad::storeNames:
            return "store names";
    }
    return "?";
}

}  // namespace game
