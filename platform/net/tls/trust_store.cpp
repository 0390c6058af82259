#include "platform/net/tls/trust_store.h"

#include <openssl/err.h>
#include <openssl/x509.h>
#include <openssl/x509_vfy.h>
#include <openssl/x509v3.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <mutex>
#include <system_error>

#include "platform/log/log.h"
#include "platform/net/tls/detail/openssl_error.h"

namespace platform::net::tls {
namespace {

// Where OpenSSL's defaults put the system bundle, its environment variable first.
std::string systemBundle() {
    const char* fromEnvironment = std::getenv(X509_get_default_cert_file_env());
    return fromEnvironment != nullptr && *fromEnvironment != '\0' ? fromEnvironment
                                                                  : X509_get_default_cert_file();
}

TrustStore build(const std::optional<std::filesystem::path>& extraCa) {
    ERR_clear_error();
    std::shared_ptr<X509_STORE> store(X509_STORE_new(), &X509_STORE_free);
    if (!store) {
        return {nullptr, "cannot create a certificate store"};
    }
    const std::string bundle = systemBundle();
    if (X509_STORE_load_file(store.get(), bundle.c_str()) != 1) {
        // Not fatal: the extra CA may be all this process needs.
        log::warning("tls: the system trust store {} could not be loaded: {}", bundle,
                     detail::opensslError());
    }
    if (extraCa && X509_STORE_load_file(store.get(), extraCa->c_str()) != 1) {
        return {nullptr,
                "cannot load the CA file " + extraCa->string() + ": " + detail::opensslError()};
    }
    // Settled now, before any thread shares the store: lookups would sort the objects, and
    // OpenSSL fills each certificate's extension cache (key ids, flags) on first use.
    X509_STORE_lock(store.get());
    STACK_OF(X509_OBJECT)* objects = X509_STORE_get0_objects(store.get());
    sk_X509_OBJECT_sort(objects);
    for (int i = 0; i < sk_X509_OBJECT_num(objects); ++i) {
        if (X509* certificate = X509_OBJECT_get0_X509(sk_X509_OBJECT_value(objects, i))) {
            X509_check_purpose(certificate, -1, 0);
        }
    }
    X509_STORE_unlock(store.get());
    return {std::move(store), {}};
}

struct Key {
    std::optional<std::filesystem::path> file;
    std::optional<std::filesystem::file_time_type> modified;
    std::uintmax_t size = 0;
    bool operator==(const Key&) const = default;
};

Key keyFor(const std::optional<std::filesystem::path>& extraCa) {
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

struct Cache {
    std::mutex mutex;  // guards key and current; a leaf lock, held while a store is built
    std::optional<Key> key;
    TrustStore current;
    std::atomic<int> builds{0};
};

// Process-lifetime, never destroyed, so late threads never meet a dead static.
Cache& cache() {
    static auto* instance = new Cache;
    return *instance;
}

}  // namespace

TrustStore sharedTrustStore(const std::optional<std::filesystem::path>& extraCa) {
    Key key = keyFor(extraCa);
    Cache& c = cache();
    std::lock_guard lock(c.mutex);
    if (c.key != key) {
        c.current = build(extraCa);
        c.key = std::move(key);
        ++c.builds;
    }
    return c.current;
}

int trustStoreBuilds() {
    return cache().builds.load();
}

}  // namespace platform::net::tls
