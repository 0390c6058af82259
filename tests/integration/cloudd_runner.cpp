#include "tests/integration/cloudd_runner.h"

#include <fstream>
#include <nlohmann/json.hpp>
#include <stdexcept>

#include "platform/text/hex.h"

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
    static const SeedGame game = [] {
        std::ifstream in(CLOUDD_SEED_FILE);
        const auto seed = nlohmann::json::parse(in);
        const auto& first = seed.at("games").at(0);
        SeedGame out;
        out.gguid = first.at("gguid").get<std::string>();
        out.certificateHex = first.at("certificate").get<std::string>();
        auto certificate = platform::text::hexToBytes(out.certificateHex);
        if (!certificate) {
            throw std::runtime_error("the seed file's certificate is not hex: " CLOUDD_SEED_FILE);
        }
        out.certificate = std::move(*certificate);
        return out;
    }();
    return game;
}

}  // namespace integration
