// The login over the platform's real TLS WebSocket on loopback, for the outcomes a
// working cloudd never produces: nothing listening, an untrusted certificate, a server
// that opens and then says nothing, and a URL the socket cannot start with.

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "platform/net/testing/test_pki.h"
#include "platform/net/testing/websocket_stub_server.h"
#include "platform/net/tls/trust.h"
#include "sdk/testing/vant_fixture.h"

namespace cloud::testing {
namespace {

// A loopback port with nothing listening on it.
std::uint16_t closedPort() {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    ::close(fd);  // bound, never listening, closed: nothing answers on this port
    return ntohs(address.sin_port);
}

class RealSocket : public VantFixture {
  protected:
    void SetUp() override {
        VantFixture::SetUp();
        realSocket = true;
    }
};

TEST_F(RealSocket, NothingListeningEndsWith205) {
    services->hostName = "wss://127.0.0.1:" + std::to_string(closedPort()) + "/";
    launch();
    ASSERT_TRUE(pumpUntil([&] { return completed(); }, std::chrono::seconds(10)));
    EXPECT_EQ(reports, (std::vector<Report>{state(100), completion(205)}));
}

TEST_F(RealSocket, AnUntrustedCertificateEndsWith205) {
    platform::net::testing::TestPki pki;
    platform::net::testing::WebSocketStubServer server(pki.serverIdentity());
    services->hostName = server.url();
    launch();  // the test CA is not trusted
    ASSERT_TRUE(pumpUntil([&] { return completed(); }, std::chrono::seconds(10)));
    EXPECT_EQ(reports, (std::vector<Report>{state(100), completion(205)}));
    EXPECT_EQ(server.upgradesAccepted(), 0);
}

TEST_F(RealSocket, ASilentServerIsBoundedByTheHandshakeTimeOut) {
    platform::net::testing::TestPki pki;
    extraCaFile = pki.caFile();
    platform::net::testing::WebSocketStubServer server(pki.serverIdentity());
    services->hostName = server.url();
    handshakeBound = 2000;  // long enough for the TLS open even on a loaded machine
    launch();
    ASSERT_TRUE(pumpUntil([&] { return completed(); }, std::chrono::seconds(10)));
    EXPECT_EQ(reports, (std::vector<Report>{state(100), state(300), completion(205)}));
    EXPECT_EQ(server.lastOfferedSubprotocols(), "vant");
    EXPECT_TRUE(server.waitForClientClose(std::chrono::seconds(3)));
}

TEST_F(RealSocket, AUrlTheSocketCannotStartWithEndsWith9) {
    services->hostName = "ws://127.0.0.1:1/";  // not TLS
    launch();
    ASSERT_TRUE(pumpUntil([&] { return completed(); }));
    EXPECT_EQ(reports, (std::vector<Report>{state(100), completion(9)}));
}

}  // namespace
}  // namespace cloud::testing
