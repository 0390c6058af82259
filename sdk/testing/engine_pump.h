#pragma once
// Drives a headless engine in short real-time turns until a condition holds, so that
// work posted by background threads gets its turn. Game thread.

#include <chrono>
#include <thread>

#include "platform/engine/headless_runner.h"

namespace cloud::testing {

template <class Condition>
bool pumpUntil(platform::engine::HeadlessRunner& runner, Condition condition,
               std::chrono::milliseconds limit = std::chrono::milliseconds(5000)) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        runner.step(0.001);
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    return true;
}

// Turns the loop for `duration` of real time, for checks that something does not happen.
inline void pumpFor(platform::engine::HeadlessRunner& runner, std::chrono::milliseconds duration) {
    const auto end = std::chrono::steady_clock::now() + duration;
    while (std::chrono::steady_clock::now() < end) {
        runner.step(0.001);
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
}

}  // namespace cloud::testing
