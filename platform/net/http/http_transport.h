#pragma once
// What the layers above need of HTTP, as an interface so that their tests can put a
// substitute in place of libcurl. perform() blocks the calling thread; start() calls
// its completion once, on a thread of the transport's own (never the caller's, unless
// the transport is shut down), as AsyncHttpClient does.

#include <functional>

#include "platform/net/http/http_types.h"

namespace platform::net::http {

class HttpTransport {
  public:
    using Completion = std::function<void(HttpResponse)>;

    virtual ~HttpTransport() = default;
    virtual HttpResponse perform(const HttpRequest& request) = 0;
    virtual void start(HttpRequest request, Completion completion) = 0;
};

// The libcurl transport: performRequest() and AsyncHttpClient::instance(). Process
// lifetime, never destroyed.
HttpTransport& curlTransport();

}  // namespace platform::net::http
