/*
 * Keeps durations as nanosecond counts and turns them into microseconds only when a percentile is
 * asked for. A driver fills one LatencySamples per side, and printComparison() reads both.
 */
#pragma once
// Collects latency samples and reports percentiles, for the core's latency drivers.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

namespace bench {

class LatencySamples {
  public:
    void reserve(std::size_t n) { samples_.reserve(n); }
    void add(std::chrono::nanoseconds sample) { samples_.push_back(sample.count()); }
    std::size_t size() const { return samples_.size(); }

    // The q-quantile (0..1) in microseconds; 0 without samples.
    double percentileMicros(double q) const {
        // Without this, size() - 1 would wrap around for an empty set.
        if (samples_.empty()) {
            return 0;
        }
        // Sorting a copy keeps the method const and the samples in arrival order.
        std::vector<long long> sorted = samples_;
        std::sort(sorted.begin(), sorted.end());
        // Rounds down to an existing sample, without interpolation: for 2000 samples p99 is index
        // 1979, from 1979.01.
        const auto index = static_cast<std::size_t>(q * static_cast<double>(sorted.size() - 1));
        return static_cast<double>(sorted[index]) / 1000.0;
    }

  private:
    std::vector<long long> samples_;
};

// Prints "label: project p50/p99 vs baseline p50/p99, ratios".
inline void printComparison(const char* label, const LatencySamples& project,
                            const LatencySamples& baseline) {
    const double p50 = project.percentileMicros(0.50);
    const double p99 = project.percentileMicros(0.99);
    const double b50 = baseline.percentileMicros(0.50);
    const double b99 = baseline.percentileMicros(0.99);
    // A baseline of 0 gives the ratio 0.00 instead of a division by zero.
    std::printf(
        "%-34s p50 %9.1f us  p99 %9.1f us | baseline p50 %9.1f us  p99 %9.1f us | "
        "ratio p50 %.2f  p99 %.2f\n",
        label, p50, p99, b50, b99, b50 > 0 ? p50 / b50 : 0.0, b99 > 0 ? p99 / b99 : 0.0);
}

}  // namespace bench
