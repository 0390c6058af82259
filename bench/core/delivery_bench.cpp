// Event delivery latency: a report queued on a background thread with
// CloudGame::EventQueueEnqueue until its handler runs on the game thread, as p50 and
// p99, with the game loop idle (turns back to back) and busy (each turn also burns
// about a millisecond of frame work). Baseline, measured in the same run: the same
// hop through the engine's run queue alone (post from the background thread, run at
// the next drain). Prints one line per mode with the ratios project / baseline.

#include <atomic>
#include <chrono>
#include <cstdio>
#include <functional>
#include <memory>
#include <thread>

#include "bench/common/arguments.h"
#include "bench/core/latency_stats.h"
#include "platform/engine/headless_runner.h"
#include "platform/log/log.h"
#include "sdk/core/cloud_game.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kSamples = 2000;

void burn(std::chrono::microseconds work) {
    const auto end = Clock::now() + work;
    while (Clock::now() < end) {
    }
}

// Runs the game loop on this thread while `produce` runs on a background thread and
// hands each measured item to `send`. Returns the samples.
bench::LatencySamples measure(platform::engine::HeadlessRunner& runner, bool busy,
                              const std::function<void(std::function<void()>)>& send) {
    bench::LatencySamples samples;
    samples.reserve(kSamples);
    std::atomic<bool> finished{false};
    std::atomic<int> delivered{0};

    std::thread producer([&] {
        for (int i = 0; i < kSamples; ++i) {
            // A small, varying gap so samples do not lock step with the loop.
            std::this_thread::sleep_for(std::chrono::microseconds(50 + (i * 37) % 200));
            const auto start = Clock::now();
            send([&, start] {
                samples.add(Clock::now() - start);  // game thread
                delivered.fetch_add(1, std::memory_order_release);
            });
            while (delivered.load(std::memory_order_acquire) <= i) {
                std::this_thread::yield();
            }
        }
        finished = true;
    });
    while (!finished.load()) {
        runner.step(0.001);
        if (busy) {
            burn(std::chrono::microseconds(1000));
        }
    }
    producer.join();
    return samples;
}

}  // namespace

int main(int argc, char** argv) {
    bench::Arguments(argc, argv,
                     "bench_core_delivery: event delivery latency, worker to game thread, "
                     "against the run queue alone\nUsage: bench_core_delivery\n");
    platform::log::setConsoleEnabled(false);
    std::printf("Event delivery: background enqueue to handler on the game thread (%d samples)\n",
                kSamples);
    for (bool busy : {false, true}) {
        platform::engine::HeadlessRunner runner;
        auto game = std::make_shared<cloud::CloudGame>();
        cloud::detail::writableState(*game).NoVantForNewUser = true;
        auto queue = runner.engine().runQueue();

        const auto baseline = measure(
            runner, busy, [&](std::function<void()> work) { queue->post(std::move(work)); });
        const auto project = measure(runner, busy, [&](std::function<void()> work) {
            game->EventQueueEnqueue(std::move(work));
        });
        bench::printComparison(busy ? "loop busy (1 ms per turn)" : "loop idle", project, baseline);
        game->Dispose();
    }
    return 0;
}
