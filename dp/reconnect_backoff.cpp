/*
 * Each lost() returns a wait built from next_ and doubles next_ for the call after it, while
 * online() just stores a time that the following lost() uses up.
 */
#include "dp/reconnect_backoff.h"

#include <algorithm>
#include <cmath>

namespace dp {

ReconnectBackoff::ReconnectBackoff(BackoffSettings settings, std::function<double()> uniform)
    : settings_(settings), uniform_(std::move(uniform)), next_(settings.first) {
    // The order matters: `first` is raised to 1 ms before the cap is compared with it, so the
    // clamp in lost() has ordered bounds.
    settings_.jitter = std::clamp(settings_.jitter, 0.0, 1.0);
    settings_.first = std::max(settings_.first, std::chrono::milliseconds(1));
    settings_.cap = std::max(settings_.cap, settings_.first);
    next_ = settings_.first;
}

void ReconnectBackoff::online(Clock::time_point now) {
    onlineSince_ = now;
}

std::chrono::milliseconds ReconnectBackoff::lost(Clock::time_point now) {
    if (onlineSince_ && now - *onlineSince_ >= settings_.stableAfter) {
        next_ = settings_.first;
    }
    onlineSince_.reset();
    const std::chrono::milliseconds base = next_;
    next_ = std::min(settings_.cap, base * 2);
    // Spread over [base * (1 - jitter), base * (1 + jitter)).
    const double spread = settings_.jitter * (2 * uniform_() - 1);
    // With base 1000, jitter 0.2 and a draw of 0.75, spread is 0.1 and the wait 1100 ms.
    const auto wait = static_cast<std::chrono::milliseconds::rep>(
        std::llround(static_cast<double>(base.count()) * (1 + spread)));
    return std::clamp(std::chrono::milliseconds(wait), std::chrono::milliseconds(1), settings_.cap);
}

}  // namespace dp
