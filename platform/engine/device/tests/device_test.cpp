// Platform kind, the Escape and Home keys as a per-turn input state, and seeded random
// numbers.

#include "platform/engine/device/device.h"

#include <gtest/gtest.h>

#include "platform/engine/headless_runner.h"

namespace platform::engine::device {
namespace {

// Watches Escape in every fixed step and frame, as the game's key watch does.
class KeyWatch : public Component {
  public:
    int fixedSeen = 0;
    int framesSeen = 0;

  protected:
    void onFixedUpdate() override {
        if (Device::of(engine()).keyDown(Key::escape)) {
            ++fixedSeen;
        }
    }
    void onUpdate() override {
        if (Device::of(engine()).keyDown(Key::escape)) {
            ++framesSeen;
        }
    }
};

TEST(DeviceTest, AKeyPressIsSeenForOneTurnOnly) {
    HeadlessRunner runner;
    auto& watch = runner.engine().createObject("GameManager").addComponent<KeyWatch>();
    Device& device = Device::of(runner.engine());
    // No key is down yet, so this turn leaves both counters at 0.
    runner.step(0.02);
    device.press(Key::escape);
    EXPECT_TRUE(device.key(Key::escape));
    EXPECT_TRUE(device.keyDown(Key::escape));
    // The flag set between turns lasts through this turn's fixed step and frame, so each counter
    // rises to 1 before endFrame clears it.
    runner.step(0.02);
    EXPECT_EQ(watch.fixedSeen, 1);
    EXPECT_EQ(watch.framesSeen, 1);
    EXPECT_FALSE(device.keyDown(Key::escape));
    EXPECT_TRUE(device.key(Key::escape));  // still held
    runner.step(0.02);
    EXPECT_EQ(watch.fixedSeen, 1);
    // press() sets the flag only when the key goes from up to down, so this call changes nothing.
    device.press(Key::escape);  // held: no new press
    EXPECT_FALSE(device.keyDown(Key::escape));
    device.release(Key::escape);
    EXPECT_TRUE(device.keyUp(Key::escape));
    EXPECT_FALSE(device.key(Key::escape));
    EXPECT_FALSE(device.key(Key::home));
    device.press(Key::home);
    EXPECT_TRUE(device.keyDown(Key::home));
    EXPECT_FALSE(device.keyDown(Key::escape));
}

TEST(DeviceTest, ThePlatformIsDesktopUntilSet) {
    HeadlessRunner runner;
    Device& device = Device::of(runner.engine());
    EXPECT_EQ(device.platform(), PlatformKind::desktop);
    device.setPlatform(PlatformKind::android);
    // The second lookup must find the same instance, or the platform would read desktop again.
    EXPECT_EQ(Device::of(runner.engine()).platform(), PlatformKind::android);
}

TEST(DeviceTest, RandomNumbersAreUniformInRangeAndRepeatWithTheSeed) {
    HeadlessRunner runner;
    Device& device = Device::of(runner.engine());
    device.seed(42);
    std::vector<int> first;
    int counts[3] = {0, 0, 0};
    for (int i = 0; i < 3000; ++i) {
        const int value = device.randomRange(0, 3);
        // ASSERT leaves the test at once, which matters because value indexes counts just below.
        ASSERT_GE(value, 0);
        ASSERT_LT(value, 3);
        ++counts[value];
        if (i < 20) {
            first.push_back(value);
        }
    }
    for (int count : counts) {
        // 3000 draws over three values average 1000 each with a standard deviation near 26, so 850
        // leaves wide room.
        EXPECT_GT(count, 850);  // each about 1000
    }
    // Seeding again restarts the sequence, so the 20 stored draws must come back in order.
    device.seed(42);
    for (int i = 0; i < 20; ++i) {
        EXPECT_EQ(device.randomRange(0, 3), first[static_cast<std::size_t>(i)]);
    }
    // An empty range yields min instead of failing.
    EXPECT_EQ(device.randomRange(5, 5), 5);
    for (int i = 0; i < 100; ++i) {
        const float f = device.randomRange(0.0f, 100.0f);
        EXPECT_GE(f, 0.0f);
        // The float overload includes its upper end, hence LE where the integer check uses LT.
        EXPECT_LE(f, 100.0f);
        const float v = device.randomValue();
        EXPECT_GE(v, 0.0f);
        EXPECT_LE(v, 1.0f);
    }
}

}  // namespace
}  // namespace platform::engine::device
