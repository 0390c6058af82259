/*
 * Looks up a login password or a store key in the first game of the shipped seed file. Both
 * lookups parse the file afresh, scan the entries for a match and hand the entry to one helper,
 * which prefers the environment variable the entry names over the value written in the seed. A
 * lookup without a match throws.
 */
#include "tests/integration/seed_accounts.h"

#include <cstdlib>
#include <fstream>
#include <nlohmann/json.hpp>
#include <stdexcept>

#include "backend/tests/built_files.h"

namespace integration {
namespace {

nlohmann::json shippedGame() {
    std::ifstream in(cloudd::testing::shippedSeedFile());
    return nlohmann::json::parse(in).at("games").at(0);
}

std::string fromEnvironmentOr(const nlohmann::json& entry, const char* variableField,
                              const char* valueField) {
    if (entry.contains(variableField)) {
        const std::string variable = entry.at(variableField);
        if (const char* value = std::getenv(variable.c_str()); value != nullptr && *value != '\0') {
            return value;
        }
    }
    return entry.at(valueField);
}

}  // namespace

std::string seededPassword(const std::string& userid) {
    const auto game = shippedGame();
    // Accounts are searched first, so an id in both lists gets the account's password; a missing
    // list counts as empty.
    for (const char* list : {"accounts", "merchants"}) {
        for (const auto& entry : game.value(list, nlohmann::json::array())) {
            if (entry.at("userid") == userid) {
                return fromEnvironmentOr(entry, "passwordEnv", "password");
            }
        }
    }
    throw std::runtime_error("the seed has no account " + userid);
}

std::string seededStoreKey(const std::string& store) {
    for (const auto& merchant : shippedGame().value("merchants", nlohmann::json::array())) {
        if (merchant.at("store") == store) {
            return fromEnvironmentOr(merchant, "keyEnv", "key");
        }
    }
    throw std::runtime_error("no merchant of the seed serves " + store);
}

}  // namespace integration
