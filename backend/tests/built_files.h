#pragma once
// Files of this build that test programs and drivers start or read: the cloudd
// executable and the shipped seed. Their paths are fixed when the build is configured.

#include <filesystem>

namespace cloudd::testing {

std::filesystem::path builtClouddBinary();
std::filesystem::path shippedSeedFile();

}  // namespace cloudd::testing
