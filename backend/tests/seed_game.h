#pragma once
// The first game of a seed file, as the tests that log in to a seeded cloudd need it.

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace cloudd::testing {

struct SeedGame {
    std::string gguid;
    std::vector<std::uint8_t> certificate;
    std::string certificateHex;  // as in the file
};

// Throws, naming the file, when it is not a seed with a game and a hex certificate.
SeedGame readSeedGame(const std::filesystem::path& seedFile);

// The first game of the shipped seed (shippedSeedFile()), read once.
const SeedGame& shippedSeedGame();

}  // namespace cloudd::testing
