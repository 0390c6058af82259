#pragma once
// The certificate store HTTP connections verify servers against: the system trust store
// plus the extra CA file in force (platform/net/tls/trust.h). Loading the system store
// takes tens of milliseconds, and the asynchronous client sets up every connection on its
// one I/O thread, where that load would stall every transfer in flight; so the store is
// built once and shared by all connections, and built anew when the extra CA setting
// names another file or that file changes on disk. Internal; any thread.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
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

    // The process-wide cache, made on first use and never destroyed.
    static TrustStoreCache& instance();

    // The store trusting the system store and `extraCa` (when given), built at most
    // once per file version.
    Store storeFor(const std::optional<std::filesystem::path>& extraCa);

    // How many stores this cache has built so far.
    int builds() const;

  private:
    struct Key {
        std::optional<std::filesystem::path> file;
        std::optional<std::filesystem::file_time_type> modified;
        std::uintmax_t size = 0;
        bool operator==(const Key&) const = default;
    };
    static Key keyFor(const std::optional<std::filesystem::path>& extraCa);

    std::mutex buildMutex_;     // held while a store is built (reads files); taken before mutex_
    mutable std::mutex mutex_;  // guards key_, current_, builds_; a leaf lock, no I/O under it
    std::optional<Key> key_;
    Store current_;
    int builds_ = 0;
};

// Makes `context` verify against the shared store for `extraCa`. Returns an empty string,
// or why the store could not be built.
std::string installTrustStore(ssl_ctx_st* context,
                              const std::optional<std::filesystem::path>& extraCa);

}  // namespace platform::net::http::detail
