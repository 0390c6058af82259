#pragma once
// What a libcurl connection verifies servers against: the process's shared store
// (platform/net/tls/trust_store.h), installed into each new connection's context, so
// that neither the asynchronous client's one I/O thread nor a new thread pays for
// loading the system store again. Internal.

#include <filesystem>
#include <optional>
#include <string>

struct ssl_ctx_st;

namespace platform::net::http::detail {

// Makes `context`, a new connection's context, verify against the shared store for
// `extraCa`, with the chain rules libcurl sets on stores it fills itself. Returns an
// empty string, or why the store could not be built.
std::string installTrustStore(ssl_ctx_st* context,
                              const std::optional<std::filesystem::path>& extraCa);

}  // namespace platform::net::http::detail
