#pragma once
// The first game of a seed file, as the tests that log in to a seeded cloudd need it.
// Defined in this header: it serves test programs that build none of this folder's
// sources.

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/text/hex.h"

namespace cloudd::testing {

struct SeedGame {
    std::string gguid;
    std::vector<std::uint8_t> certificate;
    std::string certificateHex;  // as in the file
};

// Throws, naming the file, when it is not a seed with a game and a hex certificate.
inline SeedGame readSeedGame(const std::filesystem::path& seedFile) {
    std::ifstream in(seedFile);
    const auto seed = nlohmann::json::parse(in, nullptr, false, true);
    if (seed.is_discarded() || !seed.contains("games") || seed.at("games").empty()) {
        throw std::runtime_error("no game in the seed file " + seedFile.string());
    }
    const auto& first = seed.at("games").at(0);
    SeedGame game;
    game.gguid = first.at("gguid").get<std::string>();
    game.certificateHex = first.at("certificate").get<std::string>();
    auto certificate = platform::text::hexToBytes(game.certificateHex);
    if (!certificate) {
        throw std::runtime_error("the certificate in " + seedFile.string() + " is not hex");
    }
    game.certificate = std::move(*certificate);
    return game;
}

}  // namespace cloudd::testing
