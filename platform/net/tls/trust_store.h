#pragma once
// The certificate store every client context of the process verifies servers against:
// the system trust store plus the extra CA file in force (trust.h). Loading the system
// store costs tens of milliseconds of CPU and OpenSSL serialises such loads across
// threads, so building one per connection or per thread capped logins at a few per
// second; one store is built per extra-CA version (path, modification time and size)
// and shared. The store is complete when built (the system bundle is read eagerly, no
// directory is searched lazily, every certificate's cached extensions are filled), so
// verifications only read it. Any thread.

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

struct x509_store_st;

namespace platform::net::tls {

struct TrustStore {
    std::shared_ptr<x509_store_st> store;  // null when `error` is set
    std::string error;                     // names the file that could not be loaded
};

// The shared store trusting the system store and `extraCa` (when given).
TrustStore sharedTrustStore(const std::optional<std::filesystem::path>& extraCa);

// How many stores have been built so far (tests).
int trustStoreBuilds();

}  // namespace platform::net::tls
