#pragma once
// Loads a seed file (JSON, schema in backend/README.md) into the store: games with
// their certificates, item classes with class attributes and instance defaults,
// scenes, and accounts. Applying a seed twice leaves the same state as applying it
// once; an account already present keeps its password.

#include <filesystem>
#include <stdexcept>
#include <string>

#include "backend/store/store.h"

namespace cloudd::store {

// A seed that cannot be read or applied. The message names the file, the object and the
// field; it never contains a certificate or a password.
class SeedError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

struct SeedSummary {
    int games = 0;
    int itemClasses = 0;
    int scenes = 0;
    int accountsCreated = 0;
};

// Validates the whole file before changing anything, then applies it.
SeedSummary applySeedFile(Store& store, const std::filesystem::path& file);
SeedSummary applySeedText(Store& store, const std::string& json, const std::string& sourceName);

// The file's text; throws SeedError when it cannot be read.
std::string readSeedFile(const std::filesystem::path& file);
// Throws the SeedError that applySeedText would, without a store.
void checkSeedText(const std::string& json, const std::string& sourceName);

}  // namespace cloudd::store
