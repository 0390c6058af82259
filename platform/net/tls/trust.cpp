#include "platform/net/tls/trust.h"

#include <openssl/err.h>
#include <openssl/ssl.h>

#include <array>
#include <cstdlib>
#include <mutex>

#include "platform/log/log.h"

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

}  // namespace

void setExtraCaFile(std::optional<std::filesystem::path> file) {
    ExtraCaSetting& s = setting();
    std::lock_guard lock(s.mutex);
    s.setInCode = file.has_value();
    s.file = std::move(file);
}

std::optional<std::filesystem::path> extraCaFile() {
    {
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
    ERR_clear_error();
    if (SSL_CTX_set_default_verify_paths(context) != 1) {
        // Not fatal: the extra CA may be all this process needs.
        log::warning("tls: the system trust store could not be loaded: {}", lastError());
    }
    if (extraCa) {
        std::string error = addTrustedCaFile(context, *extraCa);
        if (!error.empty()) {
            return error;
        }
    }
    SSL_CTX_set_verify(context, SSL_VERIFY_PEER, nullptr);
    SSL_CTX_set_min_proto_version(context, TLS1_2_VERSION);
    return {};
}

std::string addTrustedCaFile(ssl_ctx_st* context, const std::filesystem::path& caFile) {
    ERR_clear_error();
    if (SSL_CTX_load_verify_locations(context, caFile.c_str(), nullptr) != 1) {
        return "cannot load the CA file " + caFile.string() + ": " + lastError();
    }
    return {};
}

}  // namespace platform::net::tls
