/*
 * Exercises blocking and asynchronous requests against stub servers on loopback, most of them
 * speaking TLS with certificates from CAs made for the test. The extra CA and the per-server
 * connection limit are process-wide settings, so the fixture sets them before each test and puts
 * them back afterwards. Asynchronous replies arrive on the client's own thread and are gathered by
 * key in a collector, which the test waits on with a deadline before it checks them. Counters kept
 * by the stub servers then show what reached the network: connections accepted, connections open
 * at once and requests served.
 */
#include <gtest/gtest.h>
#include <pthread.h>
#include <stdlib.h>

#include <atomic>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "platform/net/http/async_http_client.h"
#include "platform/net/http/blocking_request.h"
#include "platform/net/http/connection_limit.h"
#include "platform/net/http/http_transport.h"
#include "platform/net/testing/http_stub_server.h"
#include "platform/net/testing/test_pki.h"
#include "platform/net/tls/trust.h"
#include "platform/net/tls/trust_store.h"
#include "platform/thread/testing/threads_named.h"

namespace platform::net::http {
namespace {

using namespace std::chrono_literals;
using testing::HttpStubServer;
using testing::StubReply;
using testing::StubRequest;
using testing::TestPki;

// Answers by path: /echo describes the request, /empty is a 204, /missing a 404,
// /slow holds the reply for 150 ms, /id/<n> answers <n>.
StubReply route(const StubRequest& request) {
    // Prefix tests let a query or a suffix follow, as in "/echo?a=1" or "/slow/3"; a target that
    // matches no branch is answered with 400.
    StubReply reply;
    const std::string& target = request.target;
    if (target.starts_with("/echo")) {
        // The "-" stands for a missing content type, so a test can tell that a GET sent none.
        auto type = request.headers.find("content-type");
        reply.body = request.method + " " + target + " [" + request.body + "] " +
                     (type == request.headers.end() ? "-" : type->second);
    } else if (target == "/empty") {
        reply.status = 204;
    } else if (target == "/missing") {
        reply.status = 404;
        reply.body = "<err no=\"404\"/>";
    } else if (target.starts_with("/slow")) {
        reply.delay = 150ms;
        reply.body = "slow";
    } else if (target.starts_with("/id/")) {
        // Skips the four characters of "/id/", so "/id/7" answers "7". Each request can thus have
        // a reply of its own, and a mix-up between requests shows.
        reply.body = target.substr(4);
    } else if (target == "/big") {
        reply.body = std::string(100, 'x');
    } else {
        reply.status = 400;
    }
    return reply;
}

// Collects completions of the asynchronous client and waits for them, bounded.
class Completions {
  public:
    // The returned callback holds a pointer to this object and its own copy of the key, so the
    // collector has to stay alive until the callback has run.
    AsyncHttpClient::Completion add(std::string key) {
        return [this, key](HttpResponse response) {
            // Linux limits a thread name to 16 bytes including the terminating zero, so the name
            // always fits.
            char name[16] = {};
            pthread_getname_np(pthread_self(), name, sizeof name);
            // Notified under the lock: a waiter that returns (and may destroy this
            // object) cannot do so before the notification is over.
            std::lock_guard lock(mutex_);
            // Counted apart from the reply, because a second completion would overwrite the stored
            // response unnoticed, while the count would rise to 2.
            ++calls_[key];
            responses_[key] = std::move(response);
            threadNames_.insert(name);
            threadIds_.insert(std::this_thread::get_id());
            changed_.notify_all();
        };
    }
    // Returns false when the time runs out, and at once when enough completions are already in.
    // The count is cumulative over the object's life and counts calls, not keys: after waitFor(1)
    // the next request needs waitFor(2), and a duplicate would count too. Tests that care about
    // duplicates check the calls per key as well.
    bool waitFor(std::size_t count, std::chrono::milliseconds timeout = 20s) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, timeout, [&] { return total() >= count; });
    }
    std::size_t total() const {
        std::size_t sum = 0;
        for (const auto& [key, n] : calls_) {
            sum += static_cast<std::size_t>(n);
        }
        return sum;
    }
    int calls(const std::string& key) {
        std::lock_guard lock(mutex_);
        return calls_[key];
    }
    // An unknown key yields a default response, whose empty error makes transportOk() true. Wait
    // for the completion first, or a check for success passes without a reply.
    HttpResponse response(const std::string& key) {
        std::lock_guard lock(mutex_);
        return responses_[key];
    }
    std::map<std::string, int> allCalls() {
        std::lock_guard lock(mutex_);
        return calls_;
    }
    std::map<std::string, HttpResponse> allResponses() {
        std::lock_guard lock(mutex_);
        return responses_;
    }
    std::set<std::string> threadNames() {
        std::lock_guard lock(mutex_);
        return threadNames_;
    }
    std::set<std::thread::id> threadIds() {
        std::lock_guard lock(mutex_);
        return threadIds_;
    }

  private:
    std::mutex mutex_;  // guards everything below; a leaf lock
    std::condition_variable changed_;
    std::map<std::string, int> calls_;
    std::map<std::string, HttpResponse> responses_;
    // Sets, so however many completions run on one thread they leave a single entry, and a second
    // thread would show as a second one.
    std::set<std::string> threadNames_;
    std::set<std::thread::id> threadIds_;
};

// Gives each test its own CA and a TLS server with a certificate from it, and makes that CA the
// extra one requests accept.
class HttpClientTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // A proxy from the environment would take the test's traffic off loopback.
        for (const char* proxy :
             {"http_proxy", "https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"}) {
            ::unsetenv(proxy);
        }
        ::unsetenv(tls::kExtraCaFileVariable);
        // Without this the server's certificate would chain to no known CA, and every request to
        // the fixture's server would fail in the handshake.
        tls::setExtraCaFile(pki.caFile());
        setMaxConnectionsPerHost(kDefaultMaxConnectionsPerHost);
    }
    // The settings outlive the fixture, and the CA file named in SetUp belongs to this test's
    // `pki`, so later code in the process must not be left pointing at it.
    void TearDown() override {
        tls::setExtraCaFile(std::nullopt);
        setMaxConnectionsPerHost(kDefaultMaxConnectionsPerHost);
    }

    // Declared before the server, whose initialiser takes its identity from here; members are
    // built in this order and destroyed in reverse.
    TestPki pki;
    HttpStubServer server{pki.serverIdentity(), route};
};

TEST_F(HttpClientTest, BlockingGetAndFormPostRoundTrip) {
    HttpResponse get = performRequest(getRequest(server.url("/echo?a=1&b=2")));
    EXPECT_TRUE(get.transportOk()) << get.error;
    EXPECT_EQ(get.status, 200);
    // The route writes method, target, body in brackets and content type: the query arrives
    // intact, the body is empty and no content type was sent.
    EXPECT_EQ(get.body, "GET /echo?a=1&b=2 [] -");
    EXPECT_EQ(get.header("Content-Type"), "text/xml; charset=utf-8");

    // Goes by the name localhost, so the certificate has to match that name too. formEncode turns
    // "v w" into "v+w", and the body must reach the server in just that form.
    HttpResponse post = performRequest(
        formPostRequest(server.url("/echo", "localhost"), formEncode({{"k", "v w"}, {"n", "1"}})));
    EXPECT_TRUE(post.transportOk()) << post.error;
    EXPECT_EQ(post.status, 200);
    EXPECT_EQ(post.body, "POST /echo [k=v+w&n=1] application/x-www-form-urlencoded");
}

TEST_F(HttpClientTest, StatusesOtherThan200AreRepliesNotTransportErrors) {
    // A 204 has no body, so success must not be judged by whether any bytes arrived.
    HttpResponse empty = performRequest(getRequest(server.url("/empty")));
    EXPECT_TRUE(empty.transportOk()) << empty.error;
    EXPECT_EQ(empty.status, 204);
    EXPECT_EQ(empty.body, "");

    HttpResponse missing = performRequest(getRequest(server.url("/missing")));
    EXPECT_TRUE(missing.transportOk());
    EXPECT_EQ(missing.status, 404);
    EXPECT_EQ(missing.body, "<err no=\"404\"/>");
}

TEST_F(HttpClientTest, PlainHttpWorksToo) {
    // Without an identity the stub speaks plain HTTP.
    HttpStubServer plain(std::nullopt, route);
    HttpResponse response = performRequest(getRequest(plain.url("/id/7")));
    EXPECT_EQ(response.status, 200) << response.error;
    EXPECT_EQ(response.body, "7");
}

TEST_F(HttpClientTest, CertificateOfAnUnknownCaFailsTheRequest) {
    // A second CA with the same kind of server certificate. The extra CA is still the fixture's,
    // so only the issuer is wrong here.
    TestPki stranger;
    HttpStubServer impostor(stranger.serverIdentity(), route);

    HttpResponse blocking = performRequest(getRequest(impostor.url("/id/1")));
    EXPECT_FALSE(blocking.transportOk());
    EXPECT_EQ(blocking.status, 0);
    EXPECT_EQ(blocking.body, "");
    EXPECT_NE(blocking.error.find("certificate"), std::string::npos) << blocking.error;

    Completions done;  // outlives the client, whose thread calls into it
    AsyncHttpClient client;
    client.start(getRequest(impostor.url("/id/2")), done.add("async"));
    ASSERT_TRUE(done.waitFor(1));
    EXPECT_FALSE(done.response("async").transportOk());
    // The handshake fails before any HTTP is sent, so neither request, nor any data in it, reaches
    // the other side.
    EXPECT_EQ(impostor.requestsServed(), 0);
}

TEST_F(HttpClientTest, CertificateForAnotherHostFailsTheRequest) {
    // This CA is accepted by the next line, but its certificate names only other.test while the
    // URL points at loopback. The chain is thus valid and the host name check alone has to refuse
    // the server.
    TestPki elsewhere({"other.test"});
    tls::setExtraCaFile(elsewhere.caFile());
    HttpStubServer misnamed(elsewhere.serverIdentity(), route);
    HttpResponse response = performRequest(getRequest(misnamed.url("/id/1")));
    EXPECT_FALSE(response.transportOk());
    EXPECT_EQ(misnamed.requestsServed(), 0);
}

TEST_F(HttpClientTest, WithoutTheExtraCaTheLocalServerIsNotTrusted) {
    // SetUp has also removed the environment variable, so at this point neither source names the
    // CA.
    tls::setExtraCaFile(std::nullopt);
    HttpResponse untrusted = performRequest(getRequest(server.url("/id/1")));
    EXPECT_FALSE(untrusted.transportOk());

    // The environment variable is the other way to name the CA.
    ::setenv(tls::kExtraCaFileVariable, pki.caFile().c_str(), 1);
    HttpResponse trusted = performRequest(getRequest(server.url("/id/2")));
    ::unsetenv(tls::kExtraCaFileVariable);
    EXPECT_EQ(trusted.status, 200) << trusted.error;
    EXPECT_EQ(trusted.body, "2");
}

TEST_F(HttpClientTest, AMissingExtraCaFileIsReportedWithItsName) {
    // A configured file that cannot be read fails the request; it does not fall back silently to
    // the system's CAs alone.
    tls::setExtraCaFile(pki.directory() / "no-such-ca.crt");
    HttpResponse response = performRequest(getRequest(server.url("/id/1")));
    EXPECT_FALSE(response.transportOk());
    EXPECT_NE(response.error.find("no-such-ca.crt"), std::string::npos) << response.error;
}

TEST_F(HttpClientTest, RequestsThatCannotStartFailWithoutTraffic) {
    // An empty URL, one that does not parse, and two schemes outside http and https. libcurl can
    // be built with support for ftp and file, so the refusal cannot be left to a missing feature.
    for (const char* url : {"", "not a url", "ftp://127.0.0.1/x", "file:///etc/passwd"}) {
        HttpResponse response = performRequest(getRequest(url));
        EXPECT_FALSE(response.transportOk()) << url;
        EXPECT_EQ(response.status, 0) << url;
    }
    Completions done;  // outlives the client, whose thread calls into it
    AsyncHttpClient client;
    client.start(getRequest(""), done.add("empty"));
    client.start(getRequest("gopher://127.0.0.1/"), done.add("scheme"));
    ASSERT_TRUE(done.waitFor(2));
    EXPECT_FALSE(done.response("empty").transportOk());
    EXPECT_FALSE(done.response("scheme").transportOk());
    EXPECT_EQ(server.connectionsAccepted(), 0);
}

TEST_F(HttpClientTest, ARefusedConnectionIsATransportError) {
    std::uint16_t closedPort;
    {
        // Port 0 lets the system pick a free port. Leaving the block closes the acceptor, so the
        // port number is known but nothing listens on it any more.
        boost::asio::io_context io;
        boost::asio::ip::tcp::acceptor probe(io, {boost::asio::ip::make_address("127.0.0.1"), 0});
        closedPort = probe.local_endpoint().port();
    }
    HttpResponse response =
        performRequest(getRequest("https://127.0.0.1:" + std::to_string(closedPort) + "/"));
    EXPECT_FALSE(response.transportOk());
    EXPECT_EQ(response.status, 0);
}

TEST_F(HttpClientTest, RepliesLongerThanTheLimitFail) {
    HttpRequest request = getRequest(server.url("/big"));
    // The reply has 100 bytes, ten times the limit. The part received before the limit was hit is
    // not handed over either: the body must come back empty.
    request.maxBodyBytes = 10;
    HttpResponse response = performRequest(request);
    EXPECT_FALSE(response.transportOk());
    EXPECT_NE(response.error.find("larger than 10"), std::string::npos) << response.error;
    EXPECT_EQ(response.body, "");
}

TEST_F(HttpClientTest, AsyncGetAndPostCompleteOnceOnTheIoThread) {
    Completions done;  // outlives the client, whose thread calls into it
    AsyncHttpClient client;
    client.start(getRequest(server.url("/echo?x=1")), done.add("get"));
    // The body is already encoded, and "%3D" must come back as it is; escaping it again would give
    // "%253D".
    client.start(formPostRequest(server.url("/echo"), "a=1&c=x%3Dy"), done.add("post"));
    client.start(getRequest(server.url("/empty")), done.add("empty"));
    ASSERT_TRUE(done.waitFor(3));
    EXPECT_EQ(done.response("get").body, "GET /echo?x=1 [] -");
    EXPECT_EQ(done.response("post").body,
              "POST /echo [a=1&c=x%3Dy] application/x-www-form-urlencoded");
    EXPECT_EQ(done.response("empty").status, 204);
    // One name in the set and, below, no completion on the test's own thread: callbacks run on the
    // client's thread and not inside start().
    EXPECT_EQ(done.threadNames(), (std::set<std::string>{"http-io"}));
    EXPECT_EQ(done.threadIds().count(std::this_thread::get_id()), 0u);
    std::this_thread::sleep_for(50ms);  // a second completion would arrive by now
    EXPECT_EQ(done.allCalls(), (std::map<std::string, int>{{"empty", 1}, {"get", 1}, {"post", 1}}));
    EXPECT_EQ(client.pendingCount(), 0u);
}

TEST_F(HttpClientTest, ManyConcurrentAsyncRequestsEachCompleteOnceWithTheirOwnReply) {
    setMaxConnectionsPerHost(10);
    Completions done;  // outlives the client, whose thread calls into it
    AsyncHttpClient client;
    constexpr int kRequests = 150;
    std::vector<std::thread> starters;
    // The threads share out the ids by stride: thread 1 takes 1, 4, 7 and so on up to 148. Each of
    // the three starts 50 requests, and every id from 0 to 149 is used once. Even ids are sent as
    // GET and odd ones as POST, so both kinds are in flight together.
    for (int t = 0; t < 3; ++t) {
        starters.emplace_back([&, t] {
            for (int i = t; i < kRequests; i += 3) {
                std::string id = std::to_string(i);
                HttpRequest request = i % 2 == 0
                                          ? getRequest(server.url("/id/" + id))
                                          : formPostRequest(server.url("/id/" + id), "p=" + id);
                client.start(std::move(request), done.add(id));
            }
        });
    }
    for (std::thread& starter : starters) {
        starter.join();
    }
    ASSERT_TRUE(done.waitFor(kRequests, 60s)) << done.total();
    std::map<std::string, int> calls = done.allCalls();
    std::map<std::string, HttpResponse> responses = done.allResponses();
    // The wait above counts calls, so a duplicate could hide a lost request. 150 different keys
    // with a count of 1 each rule out both.
    ASSERT_EQ(calls.size(), static_cast<std::size_t>(kRequests));
    for (const auto& [id, count] : calls) {
        EXPECT_EQ(count, 1) << id;
        EXPECT_EQ(responses[id].status, 200) << id << ": " << responses[id].error;
        EXPECT_EQ(responses[id].body, id);
    }
    // With 150 requests and room for 10 connections most have to queue, and the server's highest
    // count of open connections shows whether the limit held throughout.
    EXPECT_LE(server.maxOpenConnections(), 10);
}

TEST_F(HttpClientTest, AsyncClientHonoursThePerServerLimitAndItsRaise) {
    Completions first;
    Completions second;
    // The client exists before either limit is set, so it has to take up the current value later,
    // not keep one from its construction.
    AsyncHttpClient client;
    setMaxConnectionsPerHost(2);
    {
        Completions& done = first;
        // Eight replies held for 150 ms each, two at a time, need at least four rounds or about
        // 600 ms, well within the deadline.
        for (int i = 0; i < 8; ++i) {
            client.start(getRequest(server.url("/slow/" + std::to_string(i))),
                         done.add(std::to_string(i)));
        }
        ASSERT_TRUE(done.waitFor(8, 30s));
        EXPECT_LE(server.maxConcurrentRequests(), 2);
        EXPECT_LE(server.maxOpenConnections(), 2);
    }
    setMaxConnectionsPerHost(10);
    // A new server starts with its high-water marks at zero. The first one's would still carry the
    // values of the earlier phase.
    HttpStubServer raised(pki.serverIdentity(), route);
    for (int i = 0; i < 20; ++i) {
        client.start(getRequest(raised.url("/slow/" + std::to_string(i))),
                     second.add(std::to_string(i)));
    }
    ASSERT_TRUE(second.waitFor(20, 30s));
    EXPECT_LE(raised.maxConcurrentRequests(), 10);
    // The check against 10 would also pass if the old limit of 2 were still in force; this one
    // would not.
    EXPECT_GT(raised.maxConcurrentRequests(), 2) << "the raised limit was not applied";
}

TEST_F(HttpClientTest, NewConnectionsOnEveryThreadShareOneTrustStorePerSetting) {
    // Loading the system store on every connection stalled the asynchronous client's one
    // I/O thread for tens of milliseconds per new connection, and a store per thread
    // made every new thread pay again.
    const int before = tls::trustStoreBuilds();
    Completions done;
    AsyncHttpClient client;
    std::vector<std::unique_ptr<HttpStubServer>> servers;
    // Each server has its own port, so no connection can be reused between rounds. Three servers,
    // each asked once by either kind of request, make six new connections, yet the build count may
    // rise by one only. That one build is due because the fixture's CA file is new to the process.
    for (int i = 0; i < 3; ++i) {
        servers.push_back(std::make_unique<HttpStubServer>(pki.serverIdentity(), route));
        client.start(getRequest(servers.back()->url("/id/" + std::to_string(i))),
                     done.add(std::to_string(i)));
        EXPECT_EQ(performRequest(getRequest(servers.back()->url("/id/b"))).body, "b");
    }
    ASSERT_TRUE(done.waitFor(3));
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(done.response(std::to_string(i)).body, std::to_string(i))
            << done.response(std::to_string(i)).error;
        // One connection from the blocking request and one from the asynchronous client.
        EXPECT_EQ(servers[static_cast<std::size_t>(i)]->connectionsAccepted(), 2);
    }
    // This thread's blocking requests and the client's I/O thread share the store.
    EXPECT_EQ(tls::trustStoreBuilds() - before, 1);
}

TEST_F(HttpClientTest, TheTrustStoreFollowsTheSettingAndTheFile) {
    TestPki other;
    HttpStubServer otherServer(other.serverIdentity(), route);
    // A copy under a name of its own, so that its content can be replaced below without touching
    // the CA file of `pki`.
    const std::filesystem::path file = pki.directory() / "extra-ca.pem";
    std::filesystem::copy_file(pki.caFile(), file);
    tls::setExtraCaFile(file);
    // A fresh server for each check, so that each request makes a new connection.
    auto fetch = [&](const TestPki& identity) {
        HttpStubServer fresh(identity.serverIdentity(), route);
        return performRequest(getRequest(fresh.url("/id/1")));
    };
    EXPECT_EQ(fetch(pki).status, 200);
    EXPECT_FALSE(fetch(other).transportOk());

    // The same file name with another CA in it.
    std::filesystem::copy_file(other.caFile(), file,
                               std::filesystem::copy_options::overwrite_existing);
    // Moves the file's time on, because two writes close together can get the same timestamp on a
    // file system with coarse time.
    std::filesystem::last_write_time(
        file, std::filesystem::last_write_time(file) + std::chrono::seconds(1));
    // Both directions are checked: the old CA must no longer be accepted, and the new one must be.
    // A store that merely gained the second CA would fail here.
    EXPECT_FALSE(fetch(pki).transportOk());
    EXPECT_EQ(fetch(other).status, 200);

    // Another setting, in the asynchronous client too.
    tls::setExtraCaFile(pki.caFile());
    Completions done;
    AsyncHttpClient client;
    HttpStubServer first(pki.serverIdentity(), route);
    HttpStubServer second(other.serverIdentity(), route);
    client.start(getRequest(first.url("/id/1")), done.add("trusted"));
    client.start(getRequest(second.url("/id/2")), done.add("untrusted"));
    ASSERT_TRUE(done.waitFor(2));
    EXPECT_EQ(done.response("trusted").body, "1") << done.response("trusted").error;
    EXPECT_FALSE(done.response("untrusted").transportOk());
    EXPECT_EQ(second.requestsServed(), 0);
}

TEST_F(HttpClientTest, IdleConnectionsAreKeptForTheNextBurst) {
    setMaxConnectionsPerHost(10);
    Completions done;
    AsyncHttpClient client;
    constexpr int kBursts = 3;
    constexpr int kPerBurst = 10;
    for (int burst = 0; burst < kBursts; ++burst) {
        for (int i = 0; i < kPerBurst; ++i) {
            // The delayed reply keeps all ten requests of a burst in flight together, so each
            // needs its own connection. Quick replies could share fewer, and the counts below
            // would prove nothing.
            client.start(getRequest(server.url("/slow/" + std::to_string(i))),
                         done.add(std::to_string(burst) + "/" + std::to_string(i)));
        }
        // The count runs over all bursts, so the waits are for 10, 20 and 30. Each burst starts
        // only when the one before is complete and its connections are idle.
        ASSERT_TRUE(done.waitFor(static_cast<std::size_t>((burst + 1) * kPerBurst), 30s));
    }
    for (const auto& [id, response] : done.allResponses()) {
        EXPECT_EQ(response.status, 200) << id << ": " << response.error;
    }
    EXPECT_EQ(server.maxOpenConnections(), kPerBurst) << "the bursts did not run at once";
    // Thirty requests over ten connections: the second and third burst opened none.
    EXPECT_EQ(server.connectionsAccepted(), kPerBurst) << "connections were not reused";
}

TEST_F(HttpClientTest, ARequestStartedWhileAnotherWaitsDoesNotWaitForIt) {
    std::mutex mutex;  // guards order; a leaf lock
    std::vector<std::string> order;
    std::condition_variable changed;
    auto record = [&](std::string name) {
        // `name` is captured by value because it is a parameter of the outer lambda and gone once
        // that returns. The rest are locals of the test declared before the client, so references
        // to them stay valid while its thread runs.
        return [&, name](HttpResponse response) {
            std::lock_guard lock(mutex);
            order.push_back(name + (response.status == 200 ? "" : " failed"));
            changed.notify_all();
        };
    };
    AsyncHttpClient client;
    client.start(getRequest(server.url("/slow")), record("slow"));
    std::this_thread::sleep_for(30ms);  // the slow one is in flight, the I/O thread waits
    client.start(getRequest(server.url("/id/1")), record("quick"));
    // Declared after the client and so released before the client is destroyed. If the wait below
    // times out, a completion that still needs the mutex can then get it.
    std::unique_lock lock(mutex);
    ASSERT_TRUE(changed.wait_for(lock, 20s, [&] { return order.size() == 2; }));
    // The slow reply is held for 150 ms and the quick request starts about 30 ms in, so it has
    // some 120 ms to overtake. If the I/O thread did not wake for new work, the order would be
    // reversed.
    EXPECT_EQ(order, (std::vector<std::string>{"quick", "slow"}));
}

TEST_F(HttpClientTest, BlockingRequestsFromManyThreadsStayWithinThePerServerLimit) {
    setMaxConnectionsPerHost(2);
    std::atomic<int> ok{0};
    std::vector<std::thread> workers;
    // Six threads and two connections: at best three rounds of 150 ms. A thread over the limit has
    // to wait for its turn and then succeed, not fail.
    for (int i = 0; i < 6; ++i) {
        workers.emplace_back([&] {
            HttpResponse response = performRequest(getRequest(server.url("/slow")));
            if (response.status == 200 && response.body == "slow") {
                ++ok;
            }
        });
    }
    for (std::thread& worker : workers) {
        worker.join();
    }
    EXPECT_EQ(ok.load(), 6);
    EXPECT_LE(server.maxConcurrentRequests(), 2);
    // Requests run strictly one after another would also satisfy the upper bound, so the value has
    // to be exactly 2.
    EXPECT_EQ(server.maxConcurrentRequests(), 2) << "the requests never overlapped";
}

TEST_F(HttpClientTest, ShutdownCompletesPendingRequestsWithAnErrorAndRefusesNewOnes) {
    // A server that accepts and never answers keeps every request pending.
    boost::asio::io_context io;
    // The test never calls accept(). The kernel completes the TCP connection from the listen
    // backlog, and the client then waits for a TLS handshake that gets no answer.
    boost::asio::ip::tcp::acceptor silent(io, {boost::asio::ip::make_address("127.0.0.1"), 0});
    std::string url = "https://127.0.0.1:" + std::to_string(silent.local_endpoint().port()) + "/";

    Completions done;
    Completions late;
    auto client = std::make_unique<AsyncHttpClient>();
    for (int i = 0; i < 5; ++i) {
        client->start(getRequest(url), done.add(std::to_string(i)));
    }
    // Gives the I/O thread time to begin connecting, so that shutdown has to break off transfers
    // under way and not just empty a queue.
    std::this_thread::sleep_for(100ms);
    EXPECT_EQ(done.total(), 0u);
    auto began = std::chrono::steady_clock::now();
    client->shutdown();
    // The server will never answer, so shutdown must abort the transfers; waiting for them would
    // exceed this bound.
    EXPECT_LT(std::chrono::steady_clock::now() - began, 5s);
    ASSERT_TRUE(done.waitFor(5, 1s));
    for (const auto& [id, response] : done.allResponses()) {
        EXPECT_FALSE(response.transportOk()) << id;
        EXPECT_NE(response.error.find("shut down"), std::string::npos) << response.error;
    }

    // This server does work, so a failure can only come from the client being shut down. The
    // separate collector keeps the count of the first five unchanged.
    client->start(getRequest(server.url("/id/1")), late.add("late"));
    EXPECT_EQ(late.calls("late"), 1);  // at once, on this thread
    EXPECT_FALSE(late.response("late").transportOk());
    client->shutdown();  // idempotent
    client.reset();
    // Still five after a second shutdown and the destructor: no pending request was completed
    // twice.
    EXPECT_EQ(done.total(), 5u);
}

TEST_F(HttpClientTest, ARestartAfterShutdownRunsRequestsAgain) {
    Completions done;
    AsyncHttpClient client;
    client.start(getRequest(server.url("/id/1")), done.add("before"));
    ASSERT_TRUE(done.waitFor(1));
    // Counted once the client's thread has run a completion, so it bears its name; the
    // process-wide client of other tests may have a thread too.
    const int others = platform::testing::threadsNamed("http-io") - 1;
    // For example, with the process-wide client's thread alive as well, two threads bear the name
    // and `others` is 1. The counts expected from here on are then 2, 1, 2 and 1. A restart of a
    // running client that started another thread would show as 3.
    client.restart();  // running: nothing to do
    EXPECT_EQ(platform::testing::threadsNamedSettled("http-io", others + 1), others + 1);
    client.shutdown();
    EXPECT_EQ(platform::testing::threadsNamedSettled("http-io", others), others);

    client.restart();
    client.start(getRequest(server.url("/id/2")), done.add("after"));
    // The same collector as before the shutdown, so the completion of "before" is still counted
    // and the second makes two.
    ASSERT_TRUE(done.waitFor(2));
    EXPECT_EQ(done.response("after").body, "2");
    EXPECT_EQ(platform::testing::threadsNamedSettled("http-io", others + 1), others + 1);
    client.shutdown();
    EXPECT_EQ(platform::testing::threadsNamedSettled("http-io", others), others);
}

TEST_F(HttpClientTest, ACompletionThatThrowsDoesNotStopTheClient) {
    Completions done;
    AsyncHttpClient client;
    // An exception that leaves a thread's function calls std::terminate, so if the client let this
    // one through, the whole test process would end.
    client.start(getRequest(server.url("/id/1")),
                 [](HttpResponse) { throw std::runtime_error("handler failure"); });
    client.start(getRequest(server.url("/id/2")), done.add("after"));
    // The throwing handler does not report to `done`, so this waits for the second request alone.
    ASSERT_TRUE(done.waitFor(1));
    EXPECT_EQ(done.response("after").body, "2");
}

TEST_F(HttpClientTest, TheCurlTransportServesBothKindsOfRequest) {
    HttpTransport& transport = curlTransport();
    // Callers may keep the reference, since each call gives the same object.
    EXPECT_EQ(&transport, &curlTransport());
    HttpResponse blocking = transport.perform(getRequest(server.url("/id/5")));
    EXPECT_EQ(blocking.body, "5") << blocking.error;

    Completions done;
    // Runs on the process-wide client, which lives on after this test, so the wait has to come
    // before `done` goes out of scope.
    transport.start(formPostRequest(server.url("/echo"), "a=b"), done.add("async"));
    ASSERT_TRUE(done.waitFor(1));
    EXPECT_EQ(done.response("async").body, "POST /echo [a=b] application/x-www-form-urlencoded");
    EXPECT_EQ(done.threadNames(), (std::set<std::string>{"http-io"}));
}

}  // namespace
}  // namespace platform::net::http
