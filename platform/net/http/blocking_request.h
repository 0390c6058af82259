#pragma once
// The blocking HTTP request: the calling thread performs the whole exchange itself.
// No time-out of its own (libcurl's connect time-out stays at its default); redirects
// are not followed (a 3xx is a reply like any other). Certificates
// are checked against the system trust store plus the extra CA file of tls/trust.h.

#include "platform/net/http/http_types.h"

namespace platform::net::http {

// Any thread; blocks it until the reply is read or the transfer failed. Waits first
// for a free slot under the per-server connection limit. Never throws: a failure is
// in HttpResponse::error.
HttpResponse performRequest(const HttpRequest& request);

}  // namespace platform::net::http
