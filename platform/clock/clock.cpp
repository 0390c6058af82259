/*
 * Reads the local time from a replaceable source held in one mutex-guarded slot. nowTicks asks the
 * installed source, or the system clock when the slot is empty, and now turns the result into
 * calendar fields. Both setClockSource and ScopedClockSource go through exchangeSource.
 */
#include "platform/clock/clock.h"

#include <time.h>

#include <mutex>
#include <utility>

namespace platform::clock {
namespace {

struct InstalledSource {
    std::mutex mutex;  // guards source; a leaf lock
    std::shared_ptr<const ClockSource> source;
};

InstalledSource& installed() {
    // Process-lifetime singleton, never destroyed: threads may read the clock at exit.
    static InstalledSource* const instance = new InstalledSource();
    return *instance;
}

std::shared_ptr<const ClockSource> currentSource() {
    auto& slot = installed();
    std::lock_guard lock(slot.mutex);
    // The copy keeps the source alive after the lock is released, so another thread can replace it
    // while its nowTicks still runs.
    return slot.source;
}

std::shared_ptr<const ClockSource> exchangeSource(std::shared_ptr<const ClockSource> source) {
    auto& slot = installed();
    std::lock_guard lock(slot.mutex);
    // Handing the old source back lets its last reference go after the lock is released.
    return std::exchange(slot.source, std::move(source));
}

}  // namespace

std::int64_t SystemClockSource::nowTicks() const {
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    tm local{};
    // localtime_r reads the zone (TZ) itself; tm_gmtoff is the offset in force then.
    localtime_r(&now.tv_sec, &local);
    const std::int64_t localSeconds = static_cast<std::int64_t>(now.tv_sec) + local.tm_gmtoff;
    return unixEpochTicks + localSeconds * ticksPerSecond + now.tv_nsec / 100;
}

void setClockSource(std::shared_ptr<const ClockSource> source) {
    exchangeSource(std::move(source));
}

ScopedClockSource::ScopedClockSource(std::shared_ptr<const ClockSource> source)
    : previous_(exchangeSource(std::move(source))) {}

ScopedClockSource::~ScopedClockSource() {
    // Nested scopes must end in reverse order, or an outdated source is put back.
    exchangeSource(std::move(previous_));
}

std::int64_t nowTicks() {
    if (auto source = currentSource()) {
        return source->nowTicks();
    }
    return SystemClockSource().nowTicks();
}

CivilDateTime now() {
    return fromTicks(nowTicks());
}

}  // namespace platform::clock
