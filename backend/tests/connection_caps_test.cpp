// One client cannot take every connection: a peer over its cap, or anyone over the
// total cap, is refused at once while everyone else is served; a messaging connection
// keeps its place after the hub takes it over; and running out of descriptors refuses
// the waiting connection instead of leaving it hanging.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <filesystem>
#include <thread>

#include "backend/tests/https_client.h"
#include "backend/tests/raw_tls_client.h"
#include "backend/tests/test_server.h"

namespace cloudd::testing {
namespace {

using namespace std::chrono_literals;

constexpr const char* kLocator = "/vantdevelopers/001-getvant3";

// A connection that is admitted gets through the TLS handshake.
std::unique_ptr<RawTlsClient> admitted(const TestServer& server, const std::string& from) {
    auto client = std::make_unique<RawTlsClient>(server->port(), from, 3s);
    EXPECT_TRUE(client->handshake(server->caFile())) << from << ": " << client->error();
    return client;
}

// A refused one is accepted and reset at once, long before any deadline.
void expectRefusedAtOnce(const TestServer& server, const std::string& from) {
    RawTlsClient client(server->port(), from, 3s);
    const auto closedAfter = client.waitForClose();
    ASSERT_TRUE(closedAfter.has_value()) << from << " was admitted";
    EXPECT_LT(*closedAfter, 1s) << from;
}

// The server gives a place back once the connection has ended on its side.
bool admittedWithin(const TestServer& server, const std::string& from,
                    std::chrono::milliseconds bound) {
    const auto deadline = std::chrono::steady_clock::now() + bound;
    while (std::chrono::steady_clock::now() < deadline) {
        RawTlsClient client(server->port(), from, 2s);
        if (client.handshake(server->caFile()))
            return true;
        std::this_thread::sleep_for(50ms);
    }
    return false;
}

void servedFrom(const TestServer& server, const std::string& from) {
    const HttpResult reply =
        httpsRequest(server.url(kLocator), server->caFile(), std::nullopt, false, from);
    EXPECT_EQ(reply.status, 200) << from << ": " << reply.error;
}

TEST(ConnectionCaps, APeerOverItsCapIsRefusedAtOnceWhileOthersAreServed) {
    TestServer server([](server::ServerOptions& o) {
        o.connections.perPeer = 3;
        o.connections.limitLoopback = true;
        o.requestTimeout = 30s;
    });
    std::vector<std::unique_ptr<RawTlsClient>> held;
    for (int i = 0; i < 3; ++i)
        held.push_back(admitted(server, "127.0.0.2"));
    expectRefusedAtOnce(server, "127.0.0.2");
    servedFrom(server, "127.0.0.3");
    servedFrom(server, "127.0.0.1");
    held.pop_back();
    EXPECT_TRUE(admittedWithin(server, "127.0.0.2", 3s));
}

TEST(ConnectionCaps, LoopbackPeersAreExceptedUnlessConfigured) {
    TestServer server([](server::ServerOptions& o) {
        o.connections.perPeer = 2;
        o.requestTimeout = 30s;
    });
    std::vector<std::unique_ptr<RawTlsClient>> held;
    for (int i = 0; i < 4; ++i)
        held.push_back(admitted(server, "127.0.0.2"));
}

TEST(ConnectionCaps, TheTotalCapRefusesAnyoneOverIt) {
    TestServer server([](server::ServerOptions& o) {
        o.connections.total = 3;
        o.requestTimeout = 30s;
    });
    EXPECT_EQ(server->maxConnections(), 3u);
    std::vector<std::unique_ptr<RawTlsClient>> held;
    for (const char* from : {"127.0.0.2", "127.0.0.3", "127.0.0.4"})
        held.push_back(admitted(server, from));
    expectRefusedAtOnce(server, "127.0.0.5");
    held.clear();
    EXPECT_TRUE(admittedWithin(server, "127.0.0.5", 3s));
}

TEST(ConnectionCaps, TheTotalCapFitsTheDescriptorLimit) {
    TestServer server([](server::ServerOptions& o) { o.connections.total = 1u << 30; });
    rlimit limit{};
    ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &limit), 0);
    EXPECT_LT(server->maxConnections(), limit.rlim_cur);
    EXPECT_GT(server->maxConnections(), limit.rlim_cur / 2);
}

TEST(ConnectionCaps, AMessagingConnectionKeepsItsPlaceInTheHub) {
    TestServer server([](server::ServerOptions& o) {
        o.connections.perPeer = 2;
        o.connections.limitLoopback = true;
        o.accountsPerPeer.freeStrikes = 100;
    });
    std::vector<std::unique_ptr<MessagingClient>> online;
    for (const char* user : {"capped1", "capped2"}) {
        ASSERT_EQ(httpsRequest(server.url(server.registration(user, "password1")), server->caFile())
                      .status,
                  200);
        online.push_back(
            std::make_unique<MessagingClient>(server->port(), server->caFile(), "127.0.0.2"));
        ASSERT_TRUE(
            online.back()->login(user, "password1", kGameGuid, server.certificate()).accepted);
    }
    expectRefusedAtOnce(server, "127.0.0.2");
    online.pop_back();
    EXPECT_TRUE(admittedWithin(server, "127.0.0.2", 3s));
}

// Takes the process's descriptors down to none free while it lives (a lower soft
// limit, the rest filled), and gives them back after.
class DescriptorShortage {
  public:
    DescriptorShortage() {
        getrlimit(RLIMIT_NOFILE, &saved_);
        std::size_t open = 0;
        for ([[maybe_unused]] const auto& entry :
             std::filesystem::directory_iterator("/proc/self/fd"))
            ++open;
        rlimit lower = saved_;
        lower.rlim_cur = std::min<rlim_t>(saved_.rlim_cur, open + 64);
        setrlimit(RLIMIT_NOFILE, &lower);
        for (int fd; (fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC)) >= 0;)
            fillers_.push_back(fd);
    }
    ~DescriptorShortage() {
        for (int fd : fillers_)
            ::close(fd);
        setrlimit(RLIMIT_NOFILE, &saved_);
    }
    DescriptorShortage(const DescriptorShortage&) = delete;
    DescriptorShortage& operator=(const DescriptorShortage&) = delete;

  private:
    rlimit saved_{};
    std::vector<int> fillers_;
};

TEST(AcceptUnderDescriptorShortage, TheWaitingConnectionIsRefusedAndTheOthersServed) {
    TestServer server([](server::ServerOptions& o) { o.requestTimeout = 30s; });
    auto served = admitted(server, "127.0.0.1");
    // Made before the shortage: connecting takes no new descriptor on this side.
    const int waiting = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(waiting, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(server->port());
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    {
        DescriptorShortage shortage;
        ASSERT_EQ(::connect(waiting, reinterpret_cast<const sockaddr*>(&address), sizeof address),
                  0);
        pollfd p{waiting, POLLIN, 0};
        ASSERT_EQ(::poll(&p, 1, 2000), 1) << "the waiting connection was left hanging";
        char byte = 0;
        EXPECT_LE(::recv(waiting, &byte, 1, 0), 0) << "the connection was served";
        // An admitted client goes on being served meanwhile.
        ASSERT_TRUE(served->send(std::string("GET ") + kLocator +
                                 " HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n"));
        EXPECT_EQ(statusOf(served->readAll()), 200);
    }
    ::close(waiting);
    servedFrom(server, "127.0.0.1");
}

}  // namespace
}  // namespace cloudd::testing
