#pragma once
// Accounting of one kind of soak message: what was sent, how many deliveries that
// owes, and what arrived. Each arrival is checked against the sends (an intended
// receiver, a sequence number the sender used, not seen before by that receiver), so
// duplicates or stray deliveries cannot hide a loss. Game thread only.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <unordered_map>
#include <vector>

namespace soak {

struct TallySummary {
    long sent = 0;
    long expected = 0;    // deliveries owed: each send times its receivers
    long delivered = 0;   // first arrivals of an owed delivery
    long duplicates = 0;  // a receiver saw the same message again
    long strays = 0;      // a receiver that was not owed it, or a sequence never sent
    long lost() const { return expected - delivered; }
    double p50Ms = 0;
    double p99Ms = 0;
    double maxMs = 0;
};

class DeliveryTally {
  public:
    // Whether `receiver` is owed the messages of `sender`.
    using Intended = std::function<bool(std::size_t sender, std::size_t receiver)>;

    DeliveryTally(std::size_t connections, Intended intended);

    // A send by `sender` owed to `receivers` others; returns its sequence number.
    std::uint32_t sent(std::size_t sender, long receivers);
    void received(std::size_t receiver, std::size_t sender, std::uint32_t sequence,
                  double latencyMs);
    // A message for this kind that arrived unreadable or from an unknown sender.
    void stray() { ++strays_; }

    long delivered() const { return delivered_; }
    long expected() const { return expected_; }
    TallySummary summary() const;

  private:
    std::size_t connections_;
    Intended intended_;
    std::vector<std::uint32_t> sentBy_;  // sends so far, per sender
    // Sequence numbers seen, per (receiver, sender).
    std::unordered_map<std::uint64_t, std::vector<bool>> seen_;
    std::vector<double> latenciesMs_;
    long expected_ = 0;
    long delivered_ = 0;
    long duplicates_ = 0;
    long strays_ = 0;
};

// Nearest-rank percentile (0 < p <= 1) of sorted values; 0 for none.
double percentile(const std::vector<double>& sorted, double p);

}  // namespace soak
