#pragma once
// The last OpenSSL error of the calling thread as text; the thread's error queue is
// cleared. Internal to platform/net/tls.

#include <string>

namespace platform::net::tls::detail {

std::string opensslError();

}  // namespace platform::net::tls::detail
