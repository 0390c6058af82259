#pragma once
// Device services the game asks for: the platform kind, the Escape and Home keys, the
// culture's a.m./p.m. designators for the clock's text forms, and uniform random numbers.
//
// Keys are an input state that front ends set (the desktop window maps its keys, a phone
// its back and home buttons) and tests drive: press() marks a key down and "went down this
// turn" until the end of the turn. The random numbers come from one seeded generator, so
// tests and replays can repeat a sequence. Game thread.

#include <array>
#include <cstdint>
#include <utility>

#include "platform/clock/date_time_text.h"
#include "platform/engine/subsystem.h"
#include "platform/random/random_generator.h"

namespace platform::engine::device {

enum class PlatformKind { desktop, android, iOS };

enum class Key { escape, home };

class Device final : public Subsystem {
  public:
    Device();

    // The engine's device services, added on first use.
    static Device& of(Engine& engine);

    // What the game runs on: desktop unless a front end (or a test) says otherwise.
    PlatformKind platform() const { return platform_; }
    void setPlatform(PlatformKind platform) { platform_ = platform; }

    // ---- keys ----
    // Held down now.
    bool key(Key key) const { return state(key).down; }
    // Went down during this turn (from the front end's beginTurn to the end of the turn).
    bool keyDown(Key key) const { return state(key).pressedThisTurn; }
    // Went up during this turn.
    bool keyUp(Key key) const { return state(key).releasedThisTurn; }
    // Front ends and tests: the key went down / up. Pressing a held key changes nothing.
    void press(Key key);
    void release(Key key);

    // ---- culture ----
    // The designators the device writes for "tt": "上午" and "下午" unless set.
    const clock::DayPeriodDesignators& dayPeriods() const { return dayPeriods_; }
    void setDayPeriods(clock::DayPeriodDesignators designators) {
        dayPeriods_ = std::move(designators);
    }

    // ---- random numbers ----
    // Uniform integer in [min, maxExclusive); min when the range is empty.
    int randomRange(int min, int maxExclusive);
    // Uniform float in [min, max], both ends included.
    float randomRange(float min, float max);
    // Uniform float in [0, 1].
    float randomValue() { return randomRange(0.0f, 1.0f); }
    void seed(std::uint64_t seed) { random_.seed(seed); }

    // ---- Subsystem ----
    void endFrame(Engine& engine, double deltaTime) override;

  private:
    struct KeyState {
        bool down = false;
        bool pressedThisTurn = false;
        bool releasedThisTurn = false;
    };
    const KeyState& state(Key key) const { return keys_[static_cast<std::size_t>(key)]; }
    KeyState& state(Key key) { return keys_[static_cast<std::size_t>(key)]; }

    PlatformKind platform_ = PlatformKind::desktop;
    std::array<KeyState, 2> keys_{};
    clock::DayPeriodDesignators dayPeriods_;
    random::RandomGenerator random_;
};

}  // namespace platform::engine::device
