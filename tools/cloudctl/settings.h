#pragma once
// The global options of cloudctl and how they set the SDK up: the web API's host and
// scheme, the trusted CA file, the game's identity, and the messaging client in every
// launch. The game GUID and the certificate are secrets of the game: never printed or
// logged.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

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

// Applies the host, the scheme and the CA file, and installs the messaging client for
// later launches. Main thread, before the game loop starts.
void applyGlobalOptions(const GlobalOptions& options);

}  // namespace cloudctl
