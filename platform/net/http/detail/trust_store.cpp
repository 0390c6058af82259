#include "platform/net/http/detail/trust_store.h"

#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509_vfy.h>

#include <array>
#include <system_error>

#include "platform/log/log.h"

namespace platform::net::http::detail {
namespace {

std::string lastError() {
    std::array<char, 256> buffer{};
    unsigned long code = ERR_get_error();
    ERR_clear_error();
    if (code == 0) {
        return "unknown error";
    }
    ERR_error_string_n(code, buffer.data(), buffer.size());
    return buffer.data();
}

TrustStoreCache::Store build(const std::optional<std::filesystem::path>& extraCa) {
    ERR_clear_error();
    std::shared_ptr<X509_STORE> store(X509_STORE_new(), &X509_STORE_free);
    if (!store) {
        return {nullptr, "cannot create a certificate store"};
    }
    if (X509_STORE_set_default_paths(store.get()) != 1) {
        // Not fatal: the extra CA may be all this process needs.
        log::warning("http: the system trust store could not be loaded: {}", lastError());
    }
    if (extraCa && X509_STORE_load_file(store.get(), extraCa->c_str()) != 1) {
        return {nullptr, "cannot load the CA file " + extraCa->string() + ": " + lastError()};
    }
    // What libcurl sets on the stores it fills itself, so chains build as they did.
    X509_STORE_set_flags(store.get(), X509_V_FLAG_TRUSTED_FIRST | X509_V_FLAG_PARTIAL_CHAIN);
    return {std::move(store), {}};
}

}  // namespace

std::atomic<int> TrustStoreCache::builds_{0};

TrustStoreCache& TrustStoreCache::forThisThread() {
    thread_local TrustStoreCache cache;
    return cache;
}

TrustStoreCache::Key TrustStoreCache::keyFor(const std::optional<std::filesystem::path>& extraCa) {
    Key key{extraCa, std::nullopt, 0};
    if (extraCa) {
        std::error_code error;
        auto modified = std::filesystem::last_write_time(*extraCa, error);
        if (!error) {
            key.modified = modified;
            key.size = std::filesystem::file_size(*extraCa, error);
        }
    }
    return key;
}

TrustStoreCache::Store TrustStoreCache::storeFor(
    const std::optional<std::filesystem::path>& extraCa) {
    Key key = keyFor(extraCa);
    if (key_ != key) {
        current_ = build(extraCa);
        key_ = std::move(key);
        ++builds_;
    }
    return current_;
}

int TrustStoreCache::builds() {
    return builds_.load();
}

std::string installTrustStore(ssl_ctx_st* context,
                              const std::optional<std::filesystem::path>& extraCa) {
    TrustStoreCache::Store shared = TrustStoreCache::forThisThread().storeFor(extraCa);
    if (!shared.store) {
        return shared.error;
    }
    // The context takes its own reference.
    SSL_CTX_set1_cert_store(context, shared.store.get());
    return {};
}

}  // namespace platform::net::http::detail
