/*
 * Reads the first game of a seed file into a SeedGame, with its certificate both as hex text and
 * as bytes, and keeps the shipped seed's game for the life of the process.
 */
#include "backend/tests/seed_game.h"

#include <fstream>
#include <nlohmann/json.hpp>
#include <stdexcept>

#include "backend/tests/built_files.h"
#include "platform/text/hex.h"

namespace cloudd::testing {

SeedGame readSeedGame(const std::filesystem::path& seedFile) {
    std::ifstream in(seedFile);
    // Exceptions are off and comments in the JSON are allowed. A syntax error gives a discarded
    // value, and a file that cannot be opened reads as empty input, so both end in the error
    // below.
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

const SeedGame& shippedSeedGame() {
    // Initialised on the first call, even with several threads; if reading throws, the next call
    // tries again.
    static const SeedGame game = readSeedGame(shippedSeedFile());
    return game;
}

}  // namespace cloudd::testing
