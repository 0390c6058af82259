#pragma once
// The certificate store HTTP connections verify servers against: the system trust store
// plus the extra CA file in force (platform/net/tls/trust.h). Loading the system store
// takes tens of milliseconds, and the asynchronous client sets up every connection on its
// one I/O thread, where that load would stall every transfer in flight; so each thread
// builds the store once and its connections share it, and builds it anew when the extra
// CA setting names another file or that file changes on disk.
//
// A store stays with the thread that built it: OpenSSL fills a store lazily (directory
// lookups) while it verifies, which is not safe from two threads at once. Internal.

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

struct ssl_ctx_st;
struct x509_store_st;

namespace platform::net::http::detail {

class TrustStoreCache {
  public:
    struct Store {
        std::shared_ptr<x509_store_st> store;  // null when `error` is set
        std::string error;                     // names the file that could not be loaded
    };

    // The calling thread's cache.
    static TrustStoreCache& forThisThread();

    // The store trusting the system store and `extraCa` (when given), built at most
    // once per file version. Only for the thread that owns this cache.
    Store storeFor(const std::optional<std::filesystem::path>& extraCa);

    // How many stores the caches of all threads have built so far. Any thread.
    static int builds();

  private:
    struct Key {
        std::optional<std::filesystem::path> file;
        std::optional<std::filesystem::file_time_type> modified;
        std::uintmax_t size = 0;
        bool operator==(const Key&) const = default;
    };
    static Key keyFor(const std::optional<std::filesystem::path>& extraCa);

    std::optional<Key> key_;
    Store current_;
    static std::atomic<int> builds_;
};

// Makes `context`, a connection's context on the calling thread, verify against that
// thread's store for `extraCa`. Returns an empty string, or why the store could not be
// built.
std::string installTrustStore(ssl_ctx_st* context,
                              const std::optional<std::filesystem::path>& extraCa);

}  // namespace platform::net::http::detail
