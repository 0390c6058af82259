/*
 * Checks that the clock counts ticks in local wall time and that the source behind now(),
 * nowTicks() and nowMinuteNumber() can be swapped for a manual one. The installed source and the
 * TZ variable are shared by the whole process, so the tests put back what they change.
 */
#include "platform/clock/clock.h"

#include <gtest/gtest.h>
#include <time.h>

#include <chrono>
#include <cstdlib>
#include <string>

namespace platform::clock {
namespace {

using namespace std::chrono_literals;

// Sets TZ for one test and restores it after.
class ScopedTimeZone {
  public:
    explicit ScopedTimeZone(const char* zone) {
        // Copied into a string because a later setenv may overwrite or free the storage getenv
        // points to.
        if (const char* old = std::getenv("TZ")) {
            previous_ = old;
        }
        setenv("TZ", zone, 1);
        // Makes the C library's time functions take up the new TZ; changing the variable alone
        // need not affect them.
        tzset();
    }
    ~ScopedTimeZone() {
        if (previous_) {
            setenv("TZ", previous_->c_str(), 1);
        } else {
            unsetenv("TZ");
        }
        tzset();
    }

  private:
    std::optional<std::string> previous_;
};

TEST(Clock, SystemClockCountsLocalWallTime) {
    // A fixed zone without summer time: local = UTC + 8 h.
    ScopedTimeZone zone("CST-8");
    const std::int64_t before = std::chrono::duration_cast<std::chrono::seconds>(
                                    std::chrono::system_clock::now().time_since_epoch())
                                    .count();
    const std::int64_t local = SystemClockSource().nowTicks();
    const std::int64_t after = std::chrono::duration_cast<std::chrono::seconds>(
                                   std::chrono::system_clock::now().time_since_epoch())
                                   .count();
    // POSIX zone strings give the hours to add to local time to reach UTC, so "-8" means 8 hours
    // ahead.
    const std::int64_t offset = 8 * 3600 * ticksPerSecond;
    EXPECT_GE(local, unixEpochTicks + before * ticksPerSecond + offset);
    // Both readings are cut to whole seconds: an after of 100 may stand for 100.9 s, hence the
    // strict bound at 101.
    EXPECT_LT(local, unixEpochTicks + (after + 1) * ticksPerSecond + offset);
}

TEST(Clock, ManualSourceControlsNowAndIsRestored) {
    const CivilDateTime start{2026, 5, 1, 23, 59, 0, 0};
    auto manual = std::make_shared<ManualClockSource>(start);
    {
        ScopedClockSource installed(manual);
        EXPECT_EQ(now(), start);
        const std::int64_t minuteBefore = nowMinuteNumber();
        // 23:59:00 plus 90 s is 00:00:30 on the next day, which crosses a single minute boundary.
        manual->advance(90s);
        EXPECT_EQ(now(), (CivilDateTime{2026, 5, 2, 0, 0, 30, 0}));
        EXPECT_EQ(nowMinuteNumber(), minuteBefore + 1);
        manual->set(CivilDateTime{2030, 1, 1, 0, 0, 0, 0});
        EXPECT_EQ(now().year, 2030);
    }
    // Back on the system clock: a real, current year.
    EXPECT_GE(now().year, 2024);
}

TEST(Clock, SetClockSourceNullRestoresTheSystemClock) {
    setClockSource(std::make_shared<ManualClockSource>(std::int64_t{0}));
    EXPECT_EQ(nowTicks(), 0);
    setClockSource(nullptr);
    EXPECT_GT(nowTicks(), toTicks({2024, 1, 1, 0, 0, 0, 0}));
}

}  // namespace
}  // namespace platform::clock
