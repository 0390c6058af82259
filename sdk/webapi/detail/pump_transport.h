#pragma once
// How the pump starts a request: the platform's asynchronous HTTP client in the
// product; tests substitute a recorder to see what was started in which step.

#include <functional>
#include <memory>

#include "platform/net/http/http_types.h"

namespace cloud::detail {

class PumpTransport {
  public:
    using Completion = std::function<void(platform::net::http::HttpResponse)>;
    virtual ~PumpTransport() = default;
    // Game thread. Starts `request` without waiting; `completion` runs once, on any
    // thread (also at once, on this one, when the request cannot be started).
    virtual void start(platform::net::http::HttpRequest request, Completion completion) = 0;
};

// The process-wide asynchronous HTTP client.
std::shared_ptr<PumpTransport> asyncClientTransport();

}  // namespace cloud::detail
