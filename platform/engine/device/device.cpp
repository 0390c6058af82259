/*
 * Keeps key changes as a held state plus went-down and went-up flags that last until endFrame
 * clears them, and draws random numbers from one seedable generator per Device.
 */
#include "platform/engine/device/device.h"

#include "platform/engine/engine.h"

namespace platform::engine::device {

Device::Device() = default;

Device& Device::of(Engine& engine) {
    if (auto* device = engine.findSubsystem<Device>()) {
        return *device;
    }
    return static_cast<Device&>(engine.addSubsystem(std::make_unique<Device>()));
}

void Device::press(Key key) {
    KeyState& k = state(key);
    if (!k.down) {
        k.down = true;
        k.pressedThisTurn = true;
    }
}

void Device::release(Key key) {
    KeyState& k = state(key);
    if (k.down) {
        k.down = false;
        k.releasedThisTurn = true;
    }
}

int Device::randomRange(int min, int maxExclusive) {
    return random_.intInRange(min, maxExclusive);
}

float Device::randomRange(float min, float max) {
    return random_.floatInclusive(min, max);
}

void Device::endFrame(Engine& engine, double deltaTime) {
    static_cast<void>(engine);
    static_cast<void>(deltaTime);
    // Engine::runFrame gets here after onUpdate and the due routines, so both still see this
    // turn's flags; down stays set for a held key.
    for (KeyState& k : keys_) {
        k.pressedThisTurn = false;
        k.releasedThisTurn = false;
    }
}

}  // namespace platform::engine::device
