// Requests per second of the HTTP layer on a loopback HTTPS server, each figure with
// its ratio to a bare libcurl loop (one reused easy handle) measured in the same run.
// Then bursts of 16 concurrent GETs, each started only when the last one has ended (how
// the web API pump uses the asynchronous client), against a bare libcurl multi loop
// doing the same: the median time per burst and the ratio.
//
//   bench_net_http [requests] [bursts]     defaults 2000 and 200

#include <curl/curl.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <vector>

#include "bench/common/arguments.h"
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

// Converts to fractional seconds first, so 2000 requests in half a second give 4000.
double perSecond(int requests, Clock::duration elapsed) {
    return requests / std::chrono::duration<double>(elapsed).count();
}

// libcurl treats any return value other than the full byte count as a write error. Without a
// callback it would print each body to standard output.
size_t discard(char*, size_t size, size_t count, void*) {
    return size * count;
}

// The baseline: what libcurl does on its own with one handle and its connection reuse.
double bareCurlLoop(const std::string& url, const std::string& caFile, int requests) {
    CURL* easy = curl_easy_init();
    curl_easy_setopt(easy, CURLOPT_URL, url.c_str());
    curl_easy_setopt(easy, CURLOPT_CAINFO, caFile.c_str());
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &discard);
    // Keeps libcurl from using signals for its timeouts.
    curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
    int failures = 0;
    auto began = Clock::now();
    for (int i = 0; i < requests; ++i) {
        // Checks only that the transfer succeeded; an HTTP error status would still count as a
        // success here, whereas blockingLoop requires status 200.
        failures += curl_easy_perform(easy) == CURLE_OK ? 0 : 1;
    }
    auto elapsed = Clock::now() - began;
    curl_easy_cleanup(easy);
    if (failures > 0) {
        std::fprintf(stderr, "baseline: %d requests failed\n", failures);
    }
    return perSecond(requests, elapsed);
}

// Builds a new request each time, so any connection reuse has to come from the layer beneath
// performRequest. The connection count that main prints shows how much there was.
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

// Completions of requests started on one asynchronous client, counted as they come.
class AsyncRequests {
  public:
    // Returns without waiting for the replies. Each callback captures this, so the object must
    // stay alive until its requests have ended.
    void start(const std::string& url, int count) {
        for (int i = 0; i < count; ++i) {
            client_.start(http::getRequest(url), [this](http::HttpResponse response) {
                std::lock_guard lock(mutex_);
                failures_ += response.status == 200 ? 0 : 1;
                ++done_;
                finished_.notify_all();
            });
        }
    }
    // The total covers the whole life of the object, as done_ is never reset. The test is for
    // equality, so pass exactly the number started so far.
    void waitForTotal(int total) {
        std::unique_lock lock(mutex_);
        finished_.wait(lock, [&] { return done_ == total; });
    }
    int failures() {
        std::lock_guard lock(mutex_);
        return failures_;
    }

  private:
    std::mutex mutex_;  // guards done_ and failures_; a leaf lock
    std::condition_variable finished_;
    int done_ = 0;
    int failures_ = 0;
    http::AsyncHttpClient client_;  // last: its I/O thread ends before the counters go
};

// The client is created before the clock starts, and all requests are handed over at once. The
// rate thus includes the time they queue for one of the 10 connections.
double asyncBurst(const std::string& url, int requests) {
    AsyncRequests async;
    auto began = Clock::now();
    async.start(url, requests);
    async.waitForTotal(requests);
    auto elapsed = Clock::now() - began;
    if (async.failures() > 0) {
        std::fprintf(stderr, "async: %d requests failed\n", async.failures());
    }
    return perSecond(requests, elapsed);
}

// Above the limit of 10 connections per server, so part of a burst may have to wait for one to
// come free.
constexpr int kBurst = 16;

// Takes a copy, so the caller's order is kept. An even count gives the upper of the two middle
// values: 1, 2, 3, 4 yields 3. An empty list yields 0.
double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[values.size() / 2];
}

double millisecondsSince(Clock::time_point began) {
    return std::chrono::duration<double, std::milli>(Clock::now() - began).count();
}

// The baseline: one multi handle, its own defaults but for the same per-server limit;
// returns the median milliseconds per burst.
double bareMultiBursts(const std::string& url, const std::string& caFile, int bursts) {
    // The multi handle holds the connection pool and lives through all bursts, so the new easy
    // handles of a later burst can reuse open connections.
    CURLM* multi = curl_multi_init();
    curl_multi_setopt(multi, CURLMOPT_MAX_HOST_CONNECTIONS, 10L);
    std::vector<double> times;
    int failures = 0;
    for (int b = 0; b < bursts; ++b) {
        auto began = Clock::now();
        std::vector<CURL*> handles;
        for (int i = 0; i < kBurst; ++i) {
            CURL* easy = curl_easy_init();
            curl_easy_setopt(easy, CURLOPT_URL, url.c_str());
            curl_easy_setopt(easy, CURLOPT_CAINFO, caFile.c_str());
            curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &discard);
            curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
            curl_multi_add_handle(multi, easy);
            handles.push_back(easy);
        }
        // Starts at 1 only to enter the loop; curl_multi_perform then sets the real count. The
        // poll sleeps until a socket is ready or at most 1000 ms, and is skipped once nothing is
        // running.
        int running = 1;
        while (running > 0) {
            curl_multi_perform(multi, &running);
            if (running > 0) {
                curl_multi_poll(multi, nullptr, 0, 1000, nullptr);
            }
        }
        int left = 0;
        // Results must be read before the handles are removed, because a message does not survive
        // the removal of its handle.
        while (CURLMsg* message = curl_multi_info_read(multi, &left)) {
            failures += message->msg == CURLMSG_DONE && message->data.result != CURLE_OK ? 1 : 0;
        }
        for (CURL* easy : handles) {
            // libcurl requires a handle to leave the multi before it is cleaned up.
            curl_multi_remove_handle(multi, easy);
            curl_easy_cleanup(easy);
        }
        // Creating and freeing the easy handles is part of the measured time.
        times.push_back(millisecondsSince(began));
    }
    curl_multi_cleanup(multi);
    if (failures > 0) {
        std::fprintf(stderr, "baseline bursts: %d requests failed\n", failures);
    }
    return median(times);
}

double asyncBursts(const std::string& url, int bursts) {
    // One client serves all bursts, the counterpart of the single multi handle in the baseline.
    AsyncRequests async;
    std::vector<double> times;
    for (int b = 0; b < bursts; ++b) {
        auto began = Clock::now();
        async.start(url, kBurst);
        // The count is cumulative: the third burst waits for 48 completions, not 16.
        async.waitForTotal((b + 1) * kBurst);
        times.push_back(millisecondsSince(began));
    }
    if (async.failures() > 0) {
        std::fprintf(stderr, "async bursts: %d requests failed\n", async.failures());
    }
    return median(times);
}

}  // namespace

int main(int argc, char** argv) {
    const bench::Arguments args(argc, argv,
                                "bench_net_http: the HTTP clients against bare libcurl over "
                                "loopback HTTPS\nUsage: bench_net_http [requests, default "
                                "2000] [bursts of 16, default 200]\n",
                                {}, 2);
    int requests = static_cast<int>(args.number(0, 2000, 1));
    int bursts = static_cast<int>(args.number(1, 200, 1));
    platform::log::setConsoleEnabled(false);
    for (const char* proxy :
         {"http_proxy", "https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"}) {
        ::unsetenv(proxy);  // keeps the traffic on loopback
    }
    // Declared before the server, which uses its identity, so it is destroyed after it.
    testing::TestPki pki;
    testing::HttpStubServer server(pki.serverIdentity(), [](const testing::StubRequest&) {
        testing::StubReply reply;
        reply.body = kReply;
        return reply;
    });
    // This is how the platform's clients get the test CA; the bare libcurl loops receive the same
    // file as a parameter.
    platform::net::tls::setExtraCaFile(pki.caFile());
    // Has to match CURLMOPT_MAX_HOST_CONNECTIONS in bareMultiBursts, or the two burst figures are
    // not comparable.
    http::setMaxConnectionsPerHost(10);
    std::string url = server.url("/vantdevelopers/001-getvant3", "localhost");

    curl_global_init(CURL_GLOBAL_ALL);
    // The result is dropped. This call uses its own easy handle, so the measured baseline still
    // opens a fresh connection.
    bareCurlLoop(url, pki.caFile().string(), 50);  // warm-up
    // The server's counter only grows, so a reading before each run is subtracted from one after
    // it.
    int connections = server.connectionsAccepted();
    double baseline = bareCurlLoop(url, pki.caFile().string(), requests);
    int baselineConnections = server.connectionsAccepted() - connections;
    connections = server.connectionsAccepted();
    double blocking = blockingLoop(url, requests);
    int blockingConnections = server.connectionsAccepted() - connections;
    connections = server.connectionsAccepted();
    double async = asyncBurst(url, requests);
    int asyncConnections = server.connectionsAccepted() - connections;
    connections = server.connectionsAccepted();
    double bareBurst = bareMultiBursts(url, pki.caFile().string(), bursts);
    int bareBurstConnections = server.connectionsAccepted() - connections;
    connections = server.connectionsAccepted();
    double asyncBurstTime = asyncBursts(url, bursts);
    int asyncBurstConnections = server.connectionsAccepted() - connections;

    std::printf("%d GETs over loopback HTTPS, keep-alive\n", requests);
    std::printf("bare libcurl loop        %9.0f req/s  (baseline)   %d connections\n", baseline,
                baselineConnections);
    std::printf("blocking performRequest  %9.0f req/s  ratio %.2f   %d connections\n", blocking,
                blocking / baseline, blockingConnections);
    std::printf("async, 10 per server     %9.0f req/s  ratio %.2f   %d connections\n", async,
                async / baseline, asyncConnections);
    std::printf("%d bursts of %d concurrent GETs, 10 per server\n", bursts, kBurst);
    std::printf("bare libcurl multi       %9.2f ms/burst (baseline)   %d connections\n", bareBurst,
                bareBurstConnections);
    // This ratio compares times, so below 1 the async client is faster; the ratios of requests per
    // second above read the other way round.
    std::printf("async client             %9.2f ms/burst ratio %.2f   %d connections\n",
                asyncBurstTime, asyncBurstTime / bareBurst, asyncBurstConnections);
    return 0;
}
