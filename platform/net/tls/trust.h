#pragma once
// Which certificate authorities the clients of this process trust: the system store
// always, plus one extra CA file (a local development CA) from a setting. The setting
// made in code wins over the environment variable CLOUD_CA_FILE. Verification of the
// peer is never turned off. Any thread may call these.

#include <filesystem>
#include <optional>
#include <string>

struct ssl_ctx_st;

namespace platform::net::tls {

inline constexpr const char* kExtraCaFileVariable = "CLOUD_CA_FILE";

// Sets the extra CA file; std::nullopt goes back to the environment variable.
void setExtraCaFile(std::optional<std::filesystem::path> file);

// The extra CA file in force: the one set in code, else CLOUD_CA_FILE when set and not
// empty, else none.
std::optional<std::filesystem::path> extraCaFile();

// Makes `context` trust the system store and `extraCa` (when given), through the
// process's shared store (trust_store.h), and verify its peer. Returns an empty string
// on success, else the reason (naming the file).
std::string applyClientTrust(ssl_ctx_st* context,
                             const std::optional<std::filesystem::path>& extraCa);

}  // namespace platform::net::tls
