/*
 * Turns the oldest entry of the thread's OpenSSL error queue into text and drops the rest; an
 * empty queue gives a fixed text instead.
 */
#include "platform/net/tls/detail/openssl_error.h"

#include <openssl/err.h>

#include <array>

namespace platform::net::tls::detail {

std::string opensslError() {
    unsigned long code = ERR_get_error();
    std::string text;
    if (code != 0) {
        std::array<char, 256> buffer{};
        ERR_error_string_n(code, buffer.data(), buffer.size());
        text = buffer.data();
    }
    ERR_clear_error();
    return text.empty() ? std::string("unknown OpenSSL error") : text;
}

}  // namespace platform::net::tls::detail
