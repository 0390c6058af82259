/*
 * A timer on one io_context runs check() once per interval, which compares the gate's counters
 * with those of earlier checks and calls malloc_trim when a crowd has left or a burst has ended.
 * Each check arms the next one, and a cancelled wait ends the chain. The pending handler holds a
 * shared pointer, so the object has to be owned by one before start() is called.
 */
#include "backend/server/memory_release.h"

#include <malloc.h>

#include <boost/asio/post.hpp>

#include "platform/log/log.h"

namespace cloudd::server {

MemoryRelease::MemoryRelease(boost::asio::io_context& context, ConnectionGate& gate,
                             std::chrono::milliseconds interval)
    : timer_(context), gate_(gate), interval_(interval) {}

// Both conditions must hold: from a peak of 400, 100 open connections qualify (400 >= 356 and 100
// <= 100), while 101 do not.
bool MemoryRelease::worthReleasing(std::size_t peak, std::size_t open) {
    // A few hundred connections' worth of memory, and most of the crowd gone.
    return peak >= open + 256 && open <= peak / 4;
}

// After 160 arrivals, an interval with 10 ends the burst (160 <= 160) and one with 11 does not
// (176). Two silent intervals also pass, as 0 <= 0.
bool MemoryRelease::burstIsOver(std::size_t sinceRelease, std::size_t previousInterval,
                                std::size_t lastInterval) {
    // A steady stream of arrivals reuses what the earlier ones freed, so only the end
    // of a burst is worth the walk through the heap.
    return sinceRelease >= 256 && lastInterval * 16 <= previousInterval;
}

void MemoryRelease::start() {
    arm();
}

void MemoryRelease::stop() {
    // Timers are not thread-safe, so the cancel is posted to the context where arm() uses it.
    boost::asio::post(timer_.get_executor(),
                      [self = shared_from_this()] { self->timer_.cancel(); });
}

void MemoryRelease::arm() {
    timer_.expires_after(interval_);
    timer_.async_wait([self = shared_from_this()](boost::system::error_code ec) {
        if (ec)
            return;
        self->check();
        self->arm();
    });
}

void MemoryRelease::check() {
    const std::size_t admitted = gate_.admitted();
    const std::size_t lastInterval = admitted - admittedAtCheck_;
    const bool burstOver =
        burstIsOver(admitted - admittedAtRelease_, previousInterval_, lastInterval);
    // The marks move on at every check, released or not, so each difference covers exactly one
    // interval.
    admittedAtCheck_ = admitted;
    previousInterval_ = lastInterval;
    const std::size_t peak = gate_.peak();
    const std::size_t open = gate_.open();
    if (worthReleasing(peak, open)) {
        release("most of the crowd has gone", peak, open);
    } else if (burstOver) {
        release("a burst of new connections is over", peak, open);
    }
}

void MemoryRelease::release(const char* why, std::size_t peak, std::size_t open) {
    // Resetting the peak and the admitted mark keeps the same crowd from setting off another
    // release at the next check.
    gate_.resetPeak();
    admittedAtRelease_ = admittedAtCheck_;
    const auto started = std::chrono::steady_clock::now();
    malloc_trim(0);
    const auto took = std::chrono::duration_cast<std::chrono::microseconds>(
        std::chrono::steady_clock::now() - started);
    platform::log::info(
        "cloudd: {}, {} connections open (peak {}): freed memory handed back in {:.1f} ms", why,
        open, peak, static_cast<double>(took.count()) / 1000.0);
}

}  // namespace cloudd::server
