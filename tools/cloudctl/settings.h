#pragma once
// The global options of cloudctl and the SDK's setup they make: the web API's host,
// scheme and mode, the trusted CA file, and the game's identity. The game GUID and the
// certificate are secrets of the game: never printed or logged.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "sdk/sdk_setup.h"

namespace cloudctl {

struct GlobalOptions {
    std::string host;   // HOST[:PORT] of the web API and the locator
    bool http = false;  // plain HTTP for the web API
    bool pump = false;  // the HTTP layer in pump mode, as a game does
    std::optional<std::filesystem::path> caFile;
    std::string gguid;
    std::optional<std::filesystem::path> certFile;
};

// The game's 128-byte certificate from `file`: 256 hex digits (white space ignored) or
// the 128 raw bytes. Throws std::runtime_error naming the file (never its content).
std::vector<std::uint8_t> readCertificate(const std::filesystem::path& file);

// The SDK's setup for `engine` from the host, the scheme, the mode and the CA file.
cloud::SdkSetup sdkSetup(const GlobalOptions& options, platform::engine::Engine& engine);

}  // namespace cloudctl
