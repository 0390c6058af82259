/*
 * Numbers each sender's messages and matches arrivals against those numbers. A send must be
 * recorded before its arrival, since a sequence not yet issued counts as a stray. Each arrival
 * through received() raises exactly one of three counters, and only a first delivery adds a
 * latency, from which summary() takes its percentiles.
 */
#include "bench/soak/delivery_tally.h"

#include <algorithm>
#include <cmath>

namespace soak {

DeliveryTally::DeliveryTally(std::size_t connections, Intended intended)
    : connections_(connections), intended_(std::move(intended)), sentBy_(connections, 0) {}

std::uint32_t DeliveryTally::sent(std::size_t sender, long receivers) {
    expected_ += receivers;
    return sentBy_.at(sender)++;
}

void DeliveryTally::received(std::size_t receiver, std::size_t sender, std::uint32_t sequence,
                             double latencyMs) {
    // The bounds checks come first because sentBy_[sender] is unchecked and intended_ should see
    // only valid indices.
    if (receiver >= connections_ || sender >= connections_ || sequence >= sentBy_[sender] ||
        !intended_(sender, receiver)) {
        ++strays_;
        return;
    }
    // Receiver 2 and sender 5 share the key 0x200000005.
    auto& seen = seen_[(static_cast<std::uint64_t>(receiver) << 32) | sender];
    if (seen.size() <= sequence) {
        // Doubling keeps regrowth rare: sequence 4 at size 4 grows to 8.
        seen.resize(std::max<std::size_t>(sequence + 1, seen.size() * 2), false);
    }
    if (seen[sequence]) {
        ++duplicates_;
        return;
    }
    seen[sequence] = true;
    ++delivered_;
    latenciesMs_.push_back(latencyMs);
}

TallySummary DeliveryTally::summary() const {
    TallySummary s;
    for (const std::uint32_t n : sentBy_) {
        s.sent += n;
    }
    s.expected = expected_;
    s.delivered = delivered_;
    s.duplicates = duplicates_;
    s.strays = strays_;
    std::vector<double> sorted = latenciesMs_;
    std::sort(sorted.begin(), sorted.end());
    s.p50Ms = percentile(sorted, 0.50);
    s.p99Ms = percentile(sorted, 0.99);
    s.maxMs = sorted.empty() ? 0.0 : sorted.back();
    return s;
}

double percentile(const std::vector<double>& sorted, double p) {
    if (sorted.empty()) {
        return 0.0;
    }
    // For 5 values and p = 0.50, 2.5 rounds up to rank 3, index 2.
    const auto rank = static_cast<std::size_t>(std::ceil(p * static_cast<double>(sorted.size())));
    return sorted[std::clamp<std::size_t>(rank, 1, sorted.size()) - 1];
}

}  // namespace soak
