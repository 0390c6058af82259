#pragma once
// Bytes from the operating system's cryptographic random source, for GUIDs,
// seeds and keys. Any thread. Throws std::system_error if the source fails.

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace platform::random {

void fillRandomBytes(std::span<std::uint8_t> out);
std::vector<std::uint8_t> randomBytes(std::size_t count);

}  // namespace platform::random
