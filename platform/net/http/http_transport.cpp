/*
 * Passes blocking requests to performRequest() and asynchronous ones to the single process-wide
 * AsyncHttpClient.
 */
#include "platform/net/http/http_transport.h"

#include "platform/net/http/async_http_client.h"
#include "platform/net/http/blocking_request.h"

namespace platform::net::http {
namespace {

class CurlTransport final : public HttpTransport {
  public:
    HttpResponse perform(const HttpRequest& request) override { return performRequest(request); }
    void start(HttpRequest request, Completion completion) override {
        AsyncHttpClient::instance().start(std::move(request), std::move(completion));
    }
};

}  // namespace

HttpTransport& curlTransport() {
    // Initialised once even with concurrent first callers; never deleted, so code running during
    // process exit can still use it.
    static auto* transport = new CurlTransport;
    return *transport;
}

}  // namespace platform::net::http
