#pragma once
// cloudd for the integration tests: the backend tests' child process started with the
// shipped seed, its standard output and error appended to a log file so that a test
// can read back everything the server logged across restarts.

#include <cstdint>
#include <string>
#include <vector>

#include "backend/tests/cloudd_process.h"

namespace integration {

using cloudd::testing::readWholeFile;

// As CloudProcessOptions; the binary and seed are this build's when left empty.
using CloudOptions = cloudd::testing::CloudProcessOptions;

class CloudRunner : public cloudd::testing::CloudProcess {
  public:
    explicit CloudRunner(CloudOptions options);
};

// Seed values of the shipped seed file.
struct SeedGame {
    std::string gguid;
    std::vector<std::uint8_t> certificate;
    std::string certificateHex;  // lower case, as in the file
};
const SeedGame& seedGame();

}  // namespace integration
