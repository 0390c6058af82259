#pragma once
// A small HTTP/1.1 server on a loopback port for tests: HTTPS with a given identity or
// plain HTTP, keep-alive, one handler that answers every request, an optional delay
// per reply, and counters of what it saw. Its threads are named "http-stub".

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/net/tls/certificate_authority.h"

namespace platform::net::testing {

struct StubRequest {
    std::string method;  // "GET", "POST", ...
    std::string target;  // path and query as sent
    std::string body;
    std::map<std::string, std::string> headers;  // names in lower case
};

struct StubReply {
    unsigned status = 200;
    std::string body;
    std::string contentType = "text/xml; charset=utf-8";
    // Held before the reply is written; the request counts as in progress meanwhile.
    std::chrono::milliseconds delay{0};
};

class HttpStubServer {
  public:
    // Called on one of the server's threads, possibly on several at once.
    using Handler = std::function<StubReply(const StubRequest&)>;

    // Listens on 127.0.0.1 on a free port: HTTPS when `identity` is given, else HTTP.
    HttpStubServer(std::optional<tls::CertificateAndKey> identity, Handler handler,
                   int threads = 4);
    // stop().
    ~HttpStubServer();
    HttpStubServer(const HttpStubServer&) = delete;
    HttpStubServer& operator=(const HttpStubServer&) = delete;

    std::uint16_t port() const;
    // "https://<host>:<port><target>" (or http://).
    std::string url(std::string_view target, std::string_view host = "127.0.0.1") const;

    int requestsServed() const;         // replies written in full
    int maxConcurrentRequests() const;  // requests between read and reply at one time
    int maxOpenConnections() const;     // TCP connections open at one time
    int connectionsAccepted() const;
    int failedHandshakes() const;  // TLS handshakes the server saw fail

    // Closes the port and every connection; joins the threads. Idempotent.
    void stop();

  private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace platform::net::testing
