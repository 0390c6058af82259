// Pool hand-over latency: from QueueUserWorkItem on the calling thread until the job
// starts on a worker, with idle workers waiting. Baseline, in the same run:
// boost::asio::post onto a boost::asio::thread_pool of the same size. Prints p50
// and p99 of both and the ratios project / baseline.

#include <atomic>
#include <boost/asio/post.hpp>
#include <boost/asio/thread_pool.hpp>
#include <chrono>
#include <cstdio>
#include <functional>
#include <thread>

#include "bench/common/arguments.h"
#include "bench/core/latency_stats.h"
#include "platform/log/log.h"
#include "sdk/core/tovrin_thread_pool.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kSamples = 5000;
constexpr int kWorkers = 4;

bench::LatencySamples measure(const std::function<void(std::function<void()>)>& submit) {
    bench::LatencySamples samples;
    samples.reserve(kSamples);
    for (int i = 0; i < kSamples; ++i) {
        std::this_thread::sleep_for(std::chrono::microseconds(20 + (i * 13) % 60));
        std::atomic<bool> started{false};
        Clock::time_point startedAt;
        const auto queuedAt = Clock::now();
        submit([&] {
            startedAt = Clock::now();
            started.store(true, std::memory_order_release);
        });
        while (!started.load(std::memory_order_acquire)) {
            std::this_thread::yield();
        }
        samples.add(startedAt - queuedAt);
    }
    return samples;
}

}  // namespace

int main(int argc, char** argv) {
    bench::Arguments(argc, argv,
                     "bench_core_pool: a pool's hand-over, queue to job start, against a plain "
                     "thread pool\nUsage: bench_core_pool\n");
    platform::log::setConsoleEnabled(false);
    std::printf("Pool hand-over: queue to job start, %d idle workers (%d samples)\n", kWorkers,
                kSamples);
    cloud::_TovrinThreadPool pool(kWorkers, kWorkers, 3600);
    boost::asio::thread_pool asioPool(kWorkers);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));  // let the workers go idle

    // Warm both up, then measure them alternately in two rounds.
    measure([&](std::function<void()> job) { boost::asio::post(asioPool, std::move(job)); });
    measure([&](std::function<void()> job) {
        pool.QueueUserWorkItem([job = std::move(job)](std::any) { job(); });
    });
    for (int round = 1; round <= 2; ++round) {
        const auto baseline = measure(
            [&](std::function<void()> job) { boost::asio::post(asioPool, std::move(job)); });
        const auto project = measure([&](std::function<void()> job) {
            pool.QueueUserWorkItem([job = std::move(job)](std::any) { job(); });
        });
        char label[64];
        std::snprintf(label, sizeof label, "round %d", round);
        bench::printComparison(label, project, baseline);
    }
    asioPool.join();
    return 0;
}
