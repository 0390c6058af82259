// The login over the platform's real TLS WebSocket on loopback, for the outcomes a
// working cloudd never produces: nothing listening, an untrusted certificate, a server
// that opens and then says nothing, and a URL the socket cannot start with.

#include <gtest/gtest.h>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>

#include "platform/net/testing/test_pki.h"
#include "platform/net/testing/websocket_stub_server.h"
#include "platform/net/tls/trust.h"
#include "sdk/messaging/tests/vant_fixture.h"

namespace cloud::testing {
namespace {

// A loopback port with nothing listening on it.
std::uint16_t closedPort() {
    boost::asio::io_context io;
    boost::asio::ip::tcp::acceptor acceptor(
        io, boost::asio::ip::tcp::endpoint(boost::asio::ip::address_v4::loopback(), 0));
    return acceptor.local_endpoint().port();  // closed again when the acceptor goes
}

class RealSocket : public VantFixture {
  protected:
    void SetUp() override {
        VantFixture::SetUp();
        realSocket = true;
    }
    void TearDown() override {
        VantFixture::TearDown();
        platform::net::tls::setExtraCaFile(std::nullopt);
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
    platform::net::tls::setExtraCaFile(pki.caFile());
    platform::net::testing::WebSocketStubServer server(pki.serverIdentity());
    services->hostName = server.url();
    handshakeBound = 300;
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
