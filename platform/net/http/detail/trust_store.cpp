#include "platform/net/http/detail/trust_store.h"

#include <openssl/ssl.h>
#include <openssl/x509_vfy.h>

#include "platform/net/tls/trust_store.h"

namespace platform::net::http::detail {

std::string installTrustStore(ssl_ctx_st* context,
                              const std::optional<std::filesystem::path>& extraCa) {
    tls::TrustStore trust = tls::sharedTrustStore(extraCa);
    if (!trust.store) {
        return trust.error;
    }
    // The context takes its own reference.
    SSL_CTX_set1_cert_store(context, trust.store.get());
    // On the context, not the shared store, so the WebSocket clients' rules stay theirs.
    X509_VERIFY_PARAM_set_flags(SSL_CTX_get0_param(context),
                                X509_V_FLAG_TRUSTED_FIRST | X509_V_FLAG_PARTIAL_CHAIN);
    return {};
}

}  // namespace platform::net::http::detail
