#pragma once
// cloudd for the integration tests: the backend tests' child process, by default the
// cloudd of this build with the shipped seed; the tests give it a log file to read
// back everything the server logged across restarts.

#include "backend/tests/cloudd_process.h"
#include "backend/tests/seed_game.h"

namespace integration {

using cloudd::testing::readWholeFile;

// As CloudProcessOptions; the binary and seed are this build's when left empty.
using CloudOptions = cloudd::testing::CloudProcessOptions;

class CloudRunner : public cloudd::testing::CloudProcess {
  public:
    explicit CloudRunner(CloudOptions options);
};

// The first game of the shipped seed file (its certificate in lower-case hex).
using cloudd::testing::SeedGame;
const SeedGame& seedGame();

}  // namespace integration
