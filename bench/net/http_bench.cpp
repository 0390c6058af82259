// Requests per second of the HTTP layer on a loopback HTTPS server, each figure with
// its ratio to a bare libcurl loop (one reused easy handle) measured in the same run.
//
//   bench_net_http [requests]     default 2000

#include <curl/curl.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>

#include "platform/log/log.h"
#include "platform/net/http/async_http_client.h"
#include "platform/net/http/blocking_request.h"
#include "platform/net/http/connection_limit.h"
#include "platform/net/testing/http_stub_server.h"
#include "platform/net/testing/test_pki.h"
#include "platform/net/tls/trust.h"

namespace {

using Clock = std::chrono::steady_clock;
namespace http = platform::net::http;
namespace testing = platform::net::testing;

const char* kReply =
    "<reply><server systime=\"2026-12-22 10:00:00\"/><ok response=\"OK\"/></reply>";

double perSecond(int requests, Clock::duration elapsed) {
    return requests / std::chrono::duration<double>(elapsed).count();
}

size_t discard(char*, size_t size, size_t count, void*) {
    return size * count;
}

// The baseline: what libcurl does on its own with one handle and its connection reuse.
double bareCurlLoop(const std::string& url, const std::string& caFile, int requests) {
    CURL* easy = curl_easy_init();
    curl_easy_setopt(easy, CURLOPT_URL, url.c_str());
    curl_easy_setopt(easy, CURLOPT_CAINFO, caFile.c_str());
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &discard);
    curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
    int failures = 0;
    auto began = Clock::now();
    for (int i = 0; i < requests; ++i) {
        failures += curl_easy_perform(easy) == CURLE_OK ? 0 : 1;
    }
    auto elapsed = Clock::now() - began;
    curl_easy_cleanup(easy);
    if (failures > 0) {
        std::fprintf(stderr, "baseline: %d requests failed\n", failures);
    }
    return perSecond(requests, elapsed);
}

double blockingLoop(const std::string& url, int requests) {
    int failures = 0;
    auto began = Clock::now();
    for (int i = 0; i < requests; ++i) {
        failures += http::performRequest(http::getRequest(url)).status == 200 ? 0 : 1;
    }
    auto elapsed = Clock::now() - began;
    if (failures > 0) {
        std::fprintf(stderr, "blocking: %d requests failed\n", failures);
    }
    return perSecond(requests, elapsed);
}

double asyncBurst(const std::string& url, int requests) {
    std::mutex mutex;  // guards done and failures; a leaf lock
    std::condition_variable finished;
    int done = 0;
    int failures = 0;
    http::AsyncHttpClient client;
    auto began = Clock::now();
    for (int i = 0; i < requests; ++i) {
        client.start(http::getRequest(url), [&](http::HttpResponse response) {
            std::lock_guard lock(mutex);
            failures += response.status == 200 ? 0 : 1;
            ++done;
            finished.notify_all();
        });
    }
    std::unique_lock lock(mutex);
    finished.wait(lock, [&] { return done == requests; });
    auto elapsed = Clock::now() - began;
    if (failures > 0) {
        std::fprintf(stderr, "async: %d requests failed\n", failures);
    }
    return perSecond(requests, elapsed);
}

}  // namespace

int main(int argc, char** argv) {
    int requests = argc > 1 ? std::max(1, std::atoi(argv[1])) : 2000;
    platform::log::setConsoleEnabled(false);
    for (const char* proxy :
         {"http_proxy", "https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"}) {
        ::unsetenv(proxy);  // keeps the traffic on loopback
    }
    testing::TestPki pki;
    testing::HttpStubServer server(pki.serverIdentity(), [](const testing::StubRequest&) {
        testing::StubReply reply;
        reply.body = kReply;
        return reply;
    });
    platform::net::tls::setExtraCaFile(pki.caFile());
    http::setMaxConnectionsPerHost(10);
    std::string url = server.url("/vantdevelopers/001-getvant3", "localhost");

    curl_global_init(CURL_GLOBAL_ALL);
    bareCurlLoop(url, pki.caFile().string(), 50);  // warm-up
    int connections = server.connectionsAccepted();
    double baseline = bareCurlLoop(url, pki.caFile().string(), requests);
    int baselineConnections = server.connectionsAccepted() - connections;
    connections = server.connectionsAccepted();
    double blocking = blockingLoop(url, requests);
    int blockingConnections = server.connectionsAccepted() - connections;
    connections = server.connectionsAccepted();
    double async = asyncBurst(url, requests);
    int asyncConnections = server.connectionsAccepted() - connections;

    std::printf("%d GETs over loopback HTTPS, keep-alive\n", requests);
    std::printf("bare libcurl loop        %9.0f req/s  (baseline)   %d connections\n", baseline,
                baselineConnections);
    std::printf("blocking performRequest  %9.0f req/s  ratio %.2f   %d connections\n", blocking,
                blocking / baseline, blockingConnections);
    std::printf("async, 10 per server     %9.0f req/s  ratio %.2f   %d connections\n", async,
                async / baseline, asyncConnections);
    return 0;
}
