/*
 * Holds the process-wide choice of an extra CA file and puts a client's SSL context under the
 * shared trust store. One mutex-guarded object carries the choice from setExtraCaFile() to
 * extraCaFile(). applyClientTrust() does not consult it: the caller passes the path, so a context
 * already set up keeps its store when the setting changes later.
 */
#include "platform/net/tls/trust.h"

#include <openssl/ssl.h>

#include <cstdlib>
#include <mutex>

#include "platform/net/tls/trust_store.h"

namespace platform::net::tls {
namespace {

struct ExtraCaSetting {
    std::mutex mutex;  // guards file and setInCode; a leaf lock
    std::optional<std::filesystem::path> file;
    bool setInCode = false;
};

// Process-lifetime, never destroyed, so late threads never meet a dead static.
ExtraCaSetting& setting() {
    static auto* instance = new ExtraCaSetting;
    return *instance;
}

}  // namespace

void setExtraCaFile(std::optional<std::filesystem::path> file) {
    ExtraCaSetting& s = setting();
    std::lock_guard lock(s.mutex);
    s.setInCode = file.has_value();
    s.file = std::move(file);
}

std::optional<std::filesystem::path> extraCaFile() {
    {
        // The inner block drops the lock before the environment is read.
        ExtraCaSetting& s = setting();
        std::lock_guard lock(s.mutex);
        if (s.setInCode) {
            return s.file;
        }
    }
    const char* fromEnvironment = std::getenv(kExtraCaFileVariable);
    if (fromEnvironment != nullptr && *fromEnvironment != '\0') {
        return std::filesystem::path(fromEnvironment);
    }
    return std::nullopt;
}

std::string applyClientTrust(ssl_ctx_st* context,
                             const std::optional<std::filesystem::path>& extraCa) {
    TrustStore trust = sharedTrustStore(extraCa);
    // A failure returns before the context is touched, so after a non-empty result peer
    // verification has not been turned on here.
    if (!trust.store) {
        return trust.error;
    }
    // The context takes its own reference.
    SSL_CTX_set1_cert_store(context, trust.store.get());
    SSL_CTX_set_verify(context, SSL_VERIFY_PEER, nullptr);
    SSL_CTX_set_min_proto_version(context, TLS1_2_VERSION);
    return {};
}

}  // namespace platform::net::tls
