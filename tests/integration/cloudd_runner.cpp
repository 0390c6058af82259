/*
 * Replaces an empty binary path or unset seed with this build's own before the base class is
 * constructed, leaving values the caller did set untouched.
 */
#include "tests/integration/cloudd_runner.h"

namespace integration {

namespace {

CloudOptions withBuildDefaults(CloudOptions options) {
    if (options.binary.empty()) {
        options.binary = CLOUDD_BINARY;
    }
    if (!options.seed) {
        options.seed = CLOUDD_SEED_FILE;
    }
    return options;
}

}  // namespace

CloudRunner::CloudRunner(CloudOptions options)
    : CloudProcess(withBuildDefaults(std::move(options))) {}

const SeedGame& seedGame() {
    // Read on the first call only; later calls return a reference to the same object.
    static const SeedGame game = cloudd::testing::readSeedGame(CLOUDD_SEED_FILE);
    return game;
}

}  // namespace integration
