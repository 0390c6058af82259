#pragma once
// Exponential back-off per key (an account, a peer): a key may strike `freeStrikes`
// times in a row without waiting; after the last of those it waits `firstDelay`, after
// each further strike twice as long as before, at most `maxDelay`, counted from that
// strike. A key left quiet for `forgetAfter` starts afresh. The table forgets quiet
// keys as it goes and holds at most `maxKeys`.
//
// Threads: any thread; every call takes the table's own lock (a leaf lock).

#include <chrono>
#include <cstddef>
#include <mutex>
#include <string>
#include <unordered_map>

namespace cloudd::server {

struct BackoffPolicy {
    int freeStrikes = 5;
    std::chrono::milliseconds firstDelay{1000};  // zero: the table never makes a key wait
    std::chrono::milliseconds maxDelay{60000};
    std::chrono::milliseconds forgetAfter{15 * 60 * 1000};
};

class BackoffTable {
  public:
    using Clock = std::chrono::steady_clock;

    explicit BackoffTable(BackoffPolicy policy, std::size_t maxKeys = 100000);

    // How long `key` must still wait; zero when it may go ahead.
    std::chrono::milliseconds waitFor(const std::string& key, Clock::time_point now);

    struct Strike {
        int strikes = 0;                    // the key's strikes, this one included
        std::chrono::milliseconds delay{};  // the wait it imposes from `now`; zero if none
    };
    Strike strike(const std::string& key, Clock::time_point now);
    // Takes back one strike (a tentative one that turned out well).
    void forgiveOne(const std::string& key);
    void forget(const std::string& key);

    const BackoffPolicy& policy() const { return policy_; }
    std::size_t size() const;

  private:
    struct Entry {
        int strikes = 0;
        Clock::time_point last{};
        Clock::time_point until{};   // no attempt before this
        Clock::time_point before{};  // `until` before the last strike, for forgiveOne
    };
    std::chrono::milliseconds delayAfter(int strikes) const;
    bool forgettable(const Entry& entry, Clock::time_point now) const;
    void sweep(Clock::time_point now);  // mutex_ held

    const BackoffPolicy policy_;
    const std::size_t maxKeys_;
    mutable std::mutex mutex_;  // guards entries_ and sinceSweep_; a leaf lock
    std::unordered_map<std::string, Entry> entries_;
    std::size_t sinceSweep_ = 0;
};

}  // namespace cloudd::server
