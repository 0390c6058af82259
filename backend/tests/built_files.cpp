/*
 * Returns paths that the CLOUDD_BINARY and CLOUDD_SEED_FILE macros supply at compile time.
 */
#include "backend/tests/built_files.h"

namespace cloudd::testing {

std::filesystem::path builtClouddBinary() {
    return CLOUDD_BINARY;
}

std::filesystem::path shippedSeedFile() {
    return CLOUDD_SEED_FILE;
}

}  // namespace cloudd::testing
