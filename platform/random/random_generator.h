#pragma once
// A seeded pseudo-random generator: the same seed gives the same sequence in
// the same build. Not for secrets (use entropy.h). One object is not
// thread-safe; the process default below is.

#include <cstdint>
#include <random>

namespace platform::random {

class RandomGenerator {
  public:
    // Seeded from the system's random device.
    RandomGenerator();
    explicit RandomGenerator(std::uint64_t seed) : engine_(seed) {}

    void seed(std::uint64_t seed) { engine_.seed(seed); }

    // Uniform in [min, maxExclusive); min itself when maxExclusive <= min.
    int intInRange(int min, int maxExclusive);
    // Uniform in [min, max], both ends included; min itself when max <= min.
    int intInclusive(int min, int max);
    // Uniform in [min, max], both ends reachable; min itself when max <= min.
    float floatInclusive(float min, float max);
    std::uint32_t nextUInt32() { return static_cast<std::uint32_t>(engine_() >> 32); }
    std::uint64_t nextUInt64() { return engine_(); }

  private:
    std::mt19937_64 engine_;
};

// The process's default generator, seeded from the random device at first use;
// callable from any thread (one lock).
int randomInt(int min, int maxExclusive);
int randomIntInclusive(int min, int max);
float randomFloat(float min, float max);
// Makes the default generator's sequence repeatable (tests, replays).
void seedDefaultGenerator(std::uint64_t seed);

}  // namespace platform::random
