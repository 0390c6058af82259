/*
 * Keeps a strike count and an end-of-wait time per key in one map behind one mutex. strike()
 * raises the count and extends the wait, waitFor() reads what is left of it, and forgiveOne() or
 * forget() undo strikes. Callers pass in the time, so the code never reads a clock. Cleaning up
 * happens inside strike(), when a new key arrives.
 */
#include "backend/server/backoff_table.h"

#include <algorithm>

namespace cloudd::server {

namespace {
constexpr std::size_t kSweepEvery = 1024;  // new keys between two sweeps
}  // namespace

BackoffTable::BackoffTable(BackoffPolicy policy, std::size_t maxKeys)
    : policy_(policy), maxKeys_(std::max<std::size_t>(1, maxKeys)) {}

std::chrono::milliseconds BackoffTable::delayAfter(int strikes) const {
    // Zero or negative freeStrikes counts as 1, so the first strike already brings firstDelay.
    const int free = std::max(policy_.freeStrikes, 1);
    if (strikes < free || policy_.firstDelay.count() <= 0) {
        return std::chrono::milliseconds{0};
    }
    std::chrono::milliseconds delay = policy_.firstDelay;
    // With the default policy, strike 5 gives 1 s, strike 6 gives 2 s and strike 10 gives 32 s;
    // strike 11 doubles to 64 s and is cut to 60 s. Stopping at maxDelay also keeps a high count
    // from overflowing the delay.
    for (int i = free; i < strikes && delay < policy_.maxDelay; ++i) {
        delay *= 2;
    }
    return std::min(delay, policy_.maxDelay);
}

bool BackoffTable::forgettable(const Entry& entry, Clock::time_point now) const {
    return entry.until <= now && now - entry.last >= policy_.forgetAfter;
}

std::chrono::milliseconds BackoffTable::waitFor(const std::string& key, Clock::time_point now) {
    std::lock_guard lock(mutex_);
    auto it = entries_.find(key);
    if (it == entries_.end() || it->second.until <= now) {
        return std::chrono::milliseconds{0};
    }
    // Rounded up, since a remainder of 0.3 ms cut to zero would read as leave to go ahead.
    return std::chrono::ceil<std::chrono::milliseconds>(it->second.until - now);
}

BackoffTable::Strike BackoffTable::strike(const std::string& key, Clock::time_point now) {
    if (policy_.firstDelay.count() <= 0) {
        return {};
    }
    std::lock_guard lock(mutex_);
    auto it = entries_.find(key);
    if (it == entries_.end()) {
        // A sweep walks the whole map, so only a new key can trigger it.
        if (++sinceSweep_ >= kSweepEvery || entries_.size() >= maxKeys_) {
            sweep(now);
        }
        if (entries_.size() >= maxKeys_) {
            return {};  // full of keys that are waiting: this one goes untracked
        }
        it = entries_.emplace(key, Entry{}).first;
    } else if (forgettable(it->second, now)) {
        it->second = Entry{};
    }
    Entry& entry = it->second;
    ++entry.strikes;
    entry.last = now;
    entry.before = entry.until;
    const std::chrono::milliseconds delay = delayAfter(entry.strikes);
    // The later time wins, so a strike never shortens a wait already running.
    entry.until = std::max(entry.until, now + delay);
    return {entry.strikes, delay};
}

void BackoffTable::forgiveOne(const std::string& key) {
    std::lock_guard lock(mutex_);
    auto it = entries_.find(key);
    if (it == entries_.end()) {
        return;
    }
    Entry& entry = it->second;
    // An entry whose count reaches zero is removed, so it takes no room under maxKeys_.
    if (--entry.strikes <= 0) {
        entries_.erase(it);
        return;
    }
    // The wait that strike imposed goes with it.
    entry.until = entry.before;
}

void BackoffTable::forget(const std::string& key) {
    std::lock_guard lock(mutex_);
    entries_.erase(key);
}

std::size_t BackoffTable::size() const {
    std::lock_guard lock(mutex_);
    return entries_.size();
}

// Drops forgettable keys first; only if the table is still full do keys with recent strikes but no
// running wait lose their count.
void BackoffTable::sweep(Clock::time_point now) {
    sinceSweep_ = 0;
    std::erase_if(entries_, [&](const auto& item) { return forgettable(item.second, now); });
    if (entries_.size() < maxKeys_) {
        return;
    }
    // Still full: keys that are not waiting matter least.
    std::erase_if(entries_, [&](const auto& item) { return item.second.until <= now; });
}

}  // namespace cloudd::server
