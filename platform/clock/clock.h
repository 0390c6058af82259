#pragma once
// The local clock: "now" in 100-ns ticks since 0001-01-01 00:00:00 local time.
// The source of "now" is process-wide and replaceable, so tests and the headless
// engine can set and advance time. Any thread may read the clock.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>

#include "platform/clock/civil_date_time.h"

namespace platform::clock {

class ClockSource {
  public:
    virtual ~ClockSource() = default;
    // Local wall-clock ticks; called from any thread.
    virtual std::int64_t nowTicks() const = 0;
};

// The system clock in the system time zone (as set by TZ or the system).
class SystemClockSource final : public ClockSource {
  public:
    std::int64_t nowTicks() const override;
};

// A clock that moves only when told to. Thread-safe.
class ManualClockSource final : public ClockSource {
  public:
    explicit ManualClockSource(std::int64_t ticks = 0) : ticks_(ticks) {}
    explicit ManualClockSource(const CivilDateTime& at) : ticks_(toTicks(at)) {}
    std::int64_t nowTicks() const override { return ticks_.load(); }
    void set(std::int64_t ticks) { ticks_.store(ticks); }
    void set(const CivilDateTime& at) { ticks_.store(toTicks(at)); }
    void advance(std::chrono::nanoseconds by) { ticks_.fetch_add(by.count() / 100); }

  private:
    std::atomic<std::int64_t> ticks_;
};

// Replaces the process's clock source; nullptr restores the system clock.
void setClockSource(std::shared_ptr<const ClockSource> source);

// Installs `source` for its lifetime and restores the previous one after.
class ScopedClockSource {
  public:
    explicit ScopedClockSource(std::shared_ptr<const ClockSource> source);
    ~ScopedClockSource();
    ScopedClockSource(const ScopedClockSource&) = delete;
    ScopedClockSource& operator=(const ScopedClockSource&) = delete;

  private:
    std::shared_ptr<const ClockSource> previous_;
};

// Ticks of the current local time, from the installed source.
std::int64_t nowTicks();
CivilDateTime now();
// The current local time in whole minutes as one rising number (see minuteNumber).
inline std::int64_t nowMinuteNumber() {
    return minuteNumber(nowTicks());
}

}  // namespace platform::clock
