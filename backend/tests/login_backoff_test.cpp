// Failed messaging logins back off per account and per peer, and so do new accounts per
// peer; what a legitimate client does (logging in right, again and again) never does.

#include <gtest/gtest.h>

#include <thread>

#include "backend/tests/https_client.h"
#include "backend/tests/raw_tls_client.h"
#include "backend/tests/test_server.h"
#include "platform/log/log.h"

namespace cloudd::testing {
namespace {

using namespace std::chrono_literals;

// A back-off that lets `free` attempts through and then waits `wait` each time.
server::BackoffPolicy flat(int free, std::chrono::milliseconds wait) {
    return {free, wait, wait, 60s};
}

// A failed ASSERT leaves this helper but not the calling test, which goes on with the account
// missing. The HTTP status and the error code in the body are checked apart, as a 200 alone does
// not show that the account was made.
void registerFrom(const TestServer& server, const std::string& userId,
                  const std::string& password) {
    const HttpResult reply =
        httpsRequest(server.url(server.registration(userId, password)), server->caFile());
    ASSERT_EQ(reply.status, 200) << reply.error;
    ASSERT_EQ(errorOf(reply.body), 0) << reply.body;
}

// Each call opens a connection of its own, so what carries over between attempts is the server's
// count. `from` picks the peer that the attempt is counted against.
LoginVerdict login(const TestServer& server, const std::string& userId, const std::string& password,
                   const std::string& from = "127.0.0.1") {
    return messagingLogin(server->port(), server->caFile(), userId, password, kGameGuid,
                          server.certificate(), from);
}

TEST(LoginBackoff, AnAccountThatKeepsFailingWaitsWhateverThePassword) {
    platform::log::ScopedCapture capture;
    TestServer server([](server::ServerOptions& o) { o.loginsPerAccount = flat(3, 500ms); });
    const std::string right = "Right-pass1";
    registerFrom(server, "victim", right);
    registerFrom(server, "bystander", right);
    // Three different wrong passwords use up the three free attempts of flat(3, 500ms).
    for (int i = 0; i < 3; ++i)
        EXPECT_FALSE(login(server, "victim", "wrong-pass" + std::to_string(i)).accepted);
    // The right password is refused too during the wait, so the answer does not tell a guesser
    // that the guess was right.
    EXPECT_FALSE(login(server, "victim", right).accepted) << "the wait is not kept";
    // Same peer, other account: the count that holds up "victim" belongs to the account.
    EXPECT_TRUE(login(server, "bystander", right).accepted);
    std::this_thread::sleep_for(600ms);
    EXPECT_TRUE(login(server, "victim", right).accepted) << "the wait never ends";
    // A success forgets the failures before it.
    for (int i = 0; i < 2; ++i)
        EXPECT_FALSE(login(server, "victim", "wrong").accepted);
    // If the earlier failures still counted, the two new ones would have started a wait and this
    // login would be refused.
    EXPECT_TRUE(login(server, "victim", right).accepted);

    EXPECT_TRUE(capture->contains("logins without success; the next waits"));
    for (const auto& line : capture->lines()) {
        // "wrong-pass" is the common start of the three numbered guesses, so one search covers
        // them all.
        for (const std::string& secret : {right, std::string("wrong-pass")})
            EXPECT_EQ(line.message.find(secret), std::string::npos) << line.message;
    }
}

TEST(LoginBackoff, APeerThatKeepsFailingIsRefusedAtTheUpgradeAndNoOneElse) {
    TestServer server([](server::ServerOptions& o) {
        // Loopback peers are exempt from the per-peer limits unless this is set, and each peer in
        // this test is a loopback address.
        o.connections.limitLoopback = true;
        o.loginsPerPeer = flat(3, 60s);
        // Keeps the limit on new accounts out of the way, so that a refusal can be put down to the
        // logins.
        o.accountsPerPeer.freeStrikes = 100;
    });
    registerFrom(server, "neighbour", "password1");
    // Spraying user ids that name no one, from one peer.
    for (int i = 0; i < 3; ++i)
        EXPECT_FALSE(login(server, "nobody" + std::to_string(i), "guess", "127.0.0.2").accepted);

    // A raw client is used because the refusal is an HTTP answer to the upgrade, with a header to
    // read; MessagingClient would just throw.
    RawTlsClient upgrade(server->port(), "127.0.0.2");
    ASSERT_TRUE(upgrade.handshake(server->caFile()));
    upgrade.send(
        "GET / HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: Upgrade\r\nUpgrade: websocket\r\n"
        "Sec-WebSocket-Version: 13\r\nSec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n"
        "Sec-WebSocket-Protocol: vant\r\n\r\n");
    const std::string response = upgrade.readAll();
    EXPECT_EQ(statusOf(response), 429) << response;
    // The 60 s wait of loginsPerPeer, given in seconds.
    EXPECT_NE(response.find("Retry-After: 60"), std::string::npos) << response;

    EXPECT_TRUE(login(server, "neighbour", "password1", "127.0.0.3").accepted);
}

TEST(LoginBackoff, RightLoginsFromOnePeerNeverAddUp) {
    TestServer server([](server::ServerOptions& o) {
        o.connections.limitLoopback = true;
        // Both limits allow two free attempts and the loop makes six, so if successes counted, the
        // third login would already fail. The 60 s wait is too long to run out unnoticed during
        // the test.
        o.loginsPerPeer = flat(2, 60s);
        o.loginsPerAccount = flat(2, 60s);
        o.accountsPerPeer.freeStrikes = 100;
    });
    registerFrom(server, "regular", "password1");
    for (int i = 0; i < 6; ++i)
        EXPECT_TRUE(login(server, "regular", "password1", "127.0.0.2").accepted) << i;
}

TEST(AccountBackoff, APeerAskingForManyAccountsWaits) {
    TestServer server([](server::ServerOptions& o) {
        o.connections.limitLoopback = true;
        o.accountsPerPeer = flat(3, 30s);
    });
    for (int i = 0; i < 3; ++i) {
        const HttpResult quick = httpsRequest(server.url(server.quickAccount()), server->caFile(),
                                              {}, false, "127.0.0.2");
        EXPECT_EQ(quick.status, 200) << quick.error;
        EXPECT_EQ(errorOf(quick.body), 0) << quick.body;
    }
    // HttpResult carries no headers, so Retry-After has to be read from the raw response.
    RawTlsClient refused(server->port(), "127.0.0.2");
    ASSERT_TRUE(refused.handshake(server->caFile()));
    refused.send("GET " + server.quickAccount() + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
    const std::string response = refused.readAll();
    EXPECT_EQ(statusOf(response), 429) << response;
    EXPECT_NE(response.find("Retry-After: 30"), std::string::npos) << response;
    // Registrations are new accounts too; another peer is not held up.
    EXPECT_EQ(httpsRequest(server.url(server.registration("later", "password1")), server->caFile(),
                           {}, false, "127.0.0.2")
                  .status,
              429);
    EXPECT_EQ(
        httpsRequest(server.url(server.quickAccount()), server->caFile(), {}, false, "127.0.0.3")
            .status,
        200);
}

TEST(AccountBackoff, LoopbackIsExceptedByDefault) {
    // limitLoopback is left at its default here. With two free accounts the third of the five
    // requests would get a 429 if loopback were counted.
    TestServer server([](server::ServerOptions& o) { o.accountsPerPeer = flat(2, 30s); });
    for (int i = 0; i < 5; ++i) {
        const HttpResult quick = httpsRequest(server.url(server.quickAccount()), server->caFile());
        EXPECT_EQ(quick.status, 200) << i << quick.error;
    }
}

}  // namespace
}  // namespace cloudd::testing
