/*
 * Turns per-connection timestamps into a mean and maximum for each login step. launched() and
 * reached() fill one timeline per connection, and summary() subtracts neighbouring entries. Both
 * tables below and the timeline arrays share one index, so their order must stay the same.
 */
#include "bench/soak/login_stages.h"

#include <algorithm>
#include <array>

namespace soak {
namespace {

// Entry i is the state that ends stage i; the entry before it starts that stage.
constexpr std::array<std::int32_t, 7> kStates = {
    100, 300, 310, 400, 410, 600, LoginStages::kCompletion};
constexpr std::array<const char*, 7> kNames = {
    "launch -> 100 located",           "100 -> 300 socket open",
    "300 -> 310 proof sent",           "310 -> 400 accepted",
    "400 -> 410 channel known",        "410 -> 600 nickname known",
    "600 -> completion on game thread"};

}  // namespace

LoginStages::LoginStages(std::size_t connections) : timelines_(connections) {}

int LoginStages::stageIndex(std::int32_t state) {
    const auto it = std::find(kStates.begin(), kStates.end(), state);
    return it == kStates.end() ? -1 : static_cast<int>(it - kStates.begin());
}

void LoginStages::launched(std::size_t connection, Clock::time_point at) {
    timelines_.at(connection).launched = at;
}

// States outside the table, such as 905, are ignored. Only the first arrival counts, so a repeated
// state cannot move a recorded time.
void LoginStages::reached(std::size_t connection, std::int32_t state, Clock::time_point at) {
    const int index = stageIndex(state);
    if (index < 0) {
        return;
    }
    Timeline& t = timelines_.at(connection);
    const auto i = static_cast<std::size_t>(index);
    if (!t.reached[i]) {
        t.reached[i] = true;
        t.at[i] = at;
    }
}

std::vector<LoginStages::Stage> LoginStages::summary() const {
    std::vector<Stage> stages;
    for (std::size_t i = 0; i < kStages; ++i) {
        Stage stage;
        stage.name = kNames[i];
        double totalMs = 0;
        // With 100 reached 20 ms after launch and then 310 without 300, only the first stage
        // counts this connection, with 20 ms; the next two are skipped.
        for (const Timeline& t : timelines_) {
            // Only a stage whose start is known: the launch, or the state just before.
            if (!t.reached[i] || (i > 0 && !t.reached[i - 1])) {
                continue;
            }
            const Clock::time_point from = i == 0 ? t.launched : t.at[i - 1];
            const double ms = std::chrono::duration<double, std::milli>(t.at[i] - from).count();
            totalMs += ms;
            stage.maxMs = std::max(stage.maxMs, ms);
            ++stage.count;
        }
        // Skipping empty stages also avoids dividing by zero.
        if (stage.count > 0) {
            stage.meanMs = totalMs / static_cast<double>(stage.count);
            stages.push_back(stage);
        }
    }
    return stages;
}

}  // namespace soak
