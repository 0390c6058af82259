/*
 * Draws integers and floats from a 64-bit Mersenne Twister, held either by the caller or by one
 * shared instance behind a mutex. An empty or reversed range returns its minimum without advancing
 * the engine. The free functions lock for one draw at a time, so threads share a single sequence
 * and their timing decides who gets which number.
 */
#include "platform/random/random_generator.h"

#include <mutex>

namespace platform::random {
namespace {

std::uint64_t deviceSeed() {
    std::random_device device;
    // Two 32-bit draws fill one 64-bit seed; the shift leaves the low half zero, so the XOR simply
    // joins them.
    return (static_cast<std::uint64_t>(device()) << 32) ^ device();
}

struct DefaultGenerator {
    std::mutex mutex;  // guards generator; a leaf lock
    RandomGenerator generator;
};

DefaultGenerator& defaultGenerator() {
    // Process-lifetime singleton, never destroyed.
    static DefaultGenerator* const instance = new DefaultGenerator();
    // Leaking the object keeps the lock and engine usable by code that runs during static
    // destruction.
    return *instance;
}

}  // namespace

RandomGenerator::RandomGenerator() : engine_(deviceSeed()) {}

int RandomGenerator::intInRange(int min, int maxExclusive) {
    if (maxExclusive <= min) {
        return min;
    }
    // The guard above ensures maxExclusive is greater than min, so subtracting 1 cannot overflow,
    // even near INT_MIN.
    return intInclusive(min, maxExclusive - 1);
}

int RandomGenerator::intInclusive(int min, int max) {
    if (max <= min) {
        return min;
    }
    // The 64-bit result type holds the whole int range, and the bounds guarantee that the cast
    // back to int loses nothing.
    std::uniform_int_distribution<std::int64_t> distribution(min, max);
    return static_cast<int>(distribution(engine_));
}

float RandomGenerator::floatInclusive(float min, float max) {
    // Written as a negation so that a NaN bound also returns min; max <= min would be false for
    // NaN and let it through.
    if (!(max > min)) {
        return min;
    }
    // 2^24 + 1 equally likely steps, the first landing on min and the last on max.
    constexpr std::int64_t steps = std::int64_t{1} << 24;
    std::uniform_int_distribution<std::int64_t> distribution(0, steps);
    const double fraction = static_cast<double>(distribution(engine_)) / static_cast<double>(steps);
    // Working in double keeps max - min finite even for the widest float range. For -1 to 3, a
    // draw of 2^22 gives the fraction 0.25 and the value 0.
    const double value = static_cast<double>(min) + (static_cast<double>(max) - min) * fraction;
    const float result = static_cast<float>(value);
    return result > max ? max : (result < min ? min : result);
}

int randomInt(int min, int maxExclusive) {
    auto& slot = defaultGenerator();
    std::lock_guard lock(slot.mutex);
    return slot.generator.intInRange(min, maxExclusive);
}

int randomIntInclusive(int min, int max) {
    auto& slot = defaultGenerator();
    std::lock_guard lock(slot.mutex);
    return slot.generator.intInclusive(min, max);
}

float randomFloat(float min, float max) {
    auto& slot = defaultGenerator();
    std::lock_guard lock(slot.mutex);
    return slot.generator.floatInclusive(min, max);
}

void seedDefaultGenerator(std::uint64_t seed) {
    auto& slot = defaultGenerator();
    std::lock_guard lock(slot.mutex);
    slot.generator.seed(seed);
}

}  // namespace platform::random
