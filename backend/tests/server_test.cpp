// cloudd on a loopback port with a temporary data directory, reached over real TLS
// with the CA it created, by libcurl and by a Beast WebSocket client.

#include "backend/server/server.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/time.h>

#include <algorithm>
#include <atomic>
#include <boost/asio/connect.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/asio/write.hpp>
#include <thread>

#include "backend/codec/codec.h"
#include "backend/tests/https_client.h"
#include "backend/tests/webapi_fixture.h"
#include "platform/log/log.h"
#include "platform/net/tls/certificate_authority.h"
#include "platform/net/tls/ssl_context.h"
#include "platform/testing/temp_directory.h"

namespace cloudd::testing {
namespace {

// Gives each test its own running server, seeded from the shipped file, in a directory of its own.
class ServerTest : public ::testing::Test {
  protected:
    void SetUp() override {
        server::ServerOptions options;
        options.dataDir = dir.path() / "data";
        options.seedFile = CLOUDD_SEED_FILE;
        options.threads = 2;
        server = std::make_unique<server::Server>(options);
        server->start();
        // Logging in needs the game's certificate, so it is taken from the store the seed was
        // applied to rather than repeated here.
        auto game = server->store().findGame(kGameGuid);
        ASSERT_TRUE(game);
        certificate = game->certificate;
    }

    std::string url(const std::string& pathAndQuery) const {
        return "https://127.0.0.1:" + std::to_string(server->port()) + pathAndQuery;
    }

    // Fills the session for web API calls and returns the verdict's text, from which the logging
    // test cuts the token. The call inside is qualified because this method hides the free
    // function of the same name.
    std::string registerAndLogin(const std::string& userId, const std::string& password,
                                 ClientSession& session) {
        const LoginVerdict verdict = cloudd::testing::registerAndLogin(
            server->port(), server->caFile(), userId, password, kGameGuid, certificate);
        EXPECT_TRUE(verdict.accepted) << verdict.text;
        session = clientSessionFor(verdict, kGameGuid);
        return verdict.text;
    }

    // Declared before the server, so that the server is destroyed first and the directory is
    // removed after it.
    platform::testing::TempDirectory dir;
    std::unique_ptr<server::Server> server;
    std::vector<std::uint8_t> certificate;
};

TEST_F(ServerTest, LocatorOverVerifiedTls) {
    auto reply = httpsRequest(url("/vantdevelopers/001-getvant3"), server->caFile());
    ASSERT_EQ(reply.status, 200) << reply.error;
    std::string host = "127.0.0.1:" + std::to_string(server->port());
    EXPECT_EQ(xmlAttribute(reply.body, "connect", "hostname"), host);
    EXPECT_EQ(xmlAttribute(reply.body, "connect", "apihostname"), "https://" + host);
    EXPECT_EQ(xmlAttribute(reply.body, "connect", "srv"), "1");
    // Without the CA the certificate is not trusted: verification is on.
    auto untrusted = httpsRequest(url("/vantdevelopers/001-getvant3"), std::nullopt);
    // Status 0 stands for no HTTP response at all: the request ended at the handshake, and the
    // reason is in error.
    EXPECT_EQ(untrusted.status, 0);
    EXPECT_FALSE(untrusted.error.empty());
    // By name too: the certificate carries localhost.
    auto byName = httpsRequest(
        "https://localhost:" + std::to_string(server->port()) + "/vantdevelopers/001-getvant3",
        server->caFile());
    EXPECT_EQ(byName.status, 200) << byName.error;
}

TEST_F(ServerTest, LoginSessionDrivesTheWebApiAndNothingSecretIsLogged) {
    // Must start before the registration, so that the lines logged during registration and login
    // are searched too.
    platform::log::ScopedCapture capture;
    ClientSession s;
    const std::string password = "Pa55word!";
    std::string verdict = registerAndLogin("webuser", password, s);
    // An empty string is found in every line, so an empty ssn would make the search below fail for
    // the wrong reason.
    ASSERT_FALSE(s.ssn.empty());

    auto channel = httpsRequest(url("/vantdevelopers/002-getdefaultchannel?" + sessionKeys(s)),
                                server->caFile());
    ASSERT_EQ(channel.status, 200) << channel.error;
    auto poid = xmlAttribute(channel.body, "channel", "poid");
    ASSERT_TRUE(poid) << channel.body;
    // The first argument is the id of the seeded game. The channel a client is given must be the
    // poid stored for its account.
    EXPECT_EQ(*poid, std::to_string(server->store().findAccount(1, "webuser")->poid));

    auto created = httpsRequest(
        url("/gameservice/033-addplayeritem?" + sessionKeys(s) + "&iguid=" + kRecordClass),
        server->caFile());
    auto item = xmlAttribute(created.body, "item", "itemid");
    ASSERT_TRUE(item) << created.body;
    std::string body = attributeWriteBody(s, kRecordClass, *item, "胡蘿蔔", "12");
    // The write passes through pumpReencode while the read is sent as it is, so the server has to
    // undo the encoding for the value to come back as 12.
    auto write = httpsRequest(url("/gameservice/032-setplayeritemstatus"), server->caFile(),
                              pumpReencode(body));
    EXPECT_EQ(xmlAttribute(write.body, "item", "response"), "OK") << write.body;
    auto read = httpsRequest(url("/gameservice/031-getplayeritemstatus"), server->caFile(),
                             sessionKeys(s) + "&iguid=" + kRecordClass + "&autonew=false");
    EXPECT_NE(read.body.find("name=\"胡蘿蔔\" value=\"12\""), std::string::npos) << read.body;

    // A wrong password is refused by the hub.
    LoginVerdict refused = messagingLogin(server->port(), server->caFile(), "webuser", "wrong",
                                          kGameGuid, certificate);
    EXPECT_FALSE(refused.accepted);

    // The token is the 32 characters after the last slash of the verdict's text.
    std::string token = verdict.substr(verdict.rfind('/') + 1, 32);
    for (const auto& line : capture->lines()) {
        // The literals "password=" and "gamecode" catch a logged query or body even when the
        // values in it are not in this list. The first 32 hex digits of the certificate, 16 bytes,
        // are enough to find one that was cut short.
        for (const std::string& secret : {password, std::string("password="), token, s.ak, s.ssn,
                                          codec::bytesToHexLower(certificate).substr(0, 32),
                                          std::string(kGameGuid), std::string("gamecode")}) {
            EXPECT_EQ(line.message.find(secret), std::string::npos) << "logged: " << line.message;
        }
    }
    // Shows that the capture saw the requests; with no lines captured, the loop above would pass
    // without checking anything.
    EXPECT_TRUE(capture->contains("032-setplayeritemstatus -> ok"));
}

TEST_F(ServerTest, BodyAfterExpectContinueIsRead) {
    ClientSession s;
    registerAndLogin("bigwriter", "password1", s);
    auto created = httpsRequest(
        url("/gameservice/033-addplayeritem?" + sessionKeys(s) + "&iguid=" + kRecordClass),
        server->caFile());
    auto item = xmlAttribute(created.body, "item", "itemid");
    ASSERT_TRUE(item);
    // A large joined write, as the merchant's stock save makes.
    std::string names, values;
    // The separator goes before every entry but the first, so 60 names meet 60 values: 獎品0 gets
    // "0@20@胡蘿蔔咖啡" and 獎品59 gets "59@20@胡蘿蔔咖啡".
    for (int i = 0; i < 60; ++i) {
        names += (i ? "\x1e" : "") + std::string("獎品") + std::to_string(i);
        values += (i ? "\x1e" : "") + std::to_string(i) + "@20@胡蘿蔔咖啡";
    }
    std::string body = pumpReencode(attributeWriteBody(s, kRecordClass, *item, names, values));
    // Guards the test's own premise: with a small body it would pass without trying a large write.
    ASSERT_GT(body.size(), 4096u);
    auto write =
        httpsRequest(url("/gameservice/032-setplayeritemstatus"), server->caFile(), body, true);
    ASSERT_EQ(write.status, 200) << write.error;
    EXPECT_EQ(xmlAttribute(write.body, "item", "response"), "OK") << write.body;
    auto read = httpsRequest(url("/gameservice/031-getplayeritemstatus"), server->caFile(),
                             sessionKeys(s) + "&iguid=" + kRecordClass + "&autonew=false");
    // The write adds to the instance rather than replacing its contents: the seven attributes it
    // had stay beside the 60 new ones, 67 in all.
    EXPECT_EQ(xmlCount(read.body, "attribute"), 7 + 60);
}

TEST_F(ServerTest, ConcurrentClientsEachKeepTheirOwnValues) {
    // Eight clients against a server with two threads, so requests have to share them.
    constexpr int kClients = 8, kWrites = 10;
    std::vector<ClientSession> sessions(kClients);
    std::vector<std::string> items(kClients);
    // Accounts, sessions and items are set up one after another before any thread starts. The
    // threads only read these vectors, so they need no lock.
    for (int c = 0; c < kClients; ++c) {
        registerAndLogin("many" + std::to_string(c), "password1", sessions[c]);
        auto created = httpsRequest(url("/gameservice/033-addplayeritem?" +
                                        sessionKeys(sessions[c]) + "&iguid=" + kRecordClass),
                                    server->caFile());
        items[c] = xmlAttribute(created.body, "item", "itemid").value_or("");
    }
    std::vector<std::thread> threads;
    std::atomic<int> acknowledged{0};
    for (int c = 0; c < kClients; ++c) {
        // The client number is captured by value, as the loop goes on changing its own c while the
        // threads run.
        threads.emplace_back([&, c] {
            for (int i = 0; i < kWrites; ++i) {
                // Values never overlap between clients, since i stays below 1000: client 3 writes
                // 3000 to 3009. A value that reached the wrong instance would show whose it was.
                std::string value = std::to_string(c * 1000 + i);
                auto body = attributeWriteBody(sessions[c], kRecordClass, items[c], "XP", value);
                auto reply = httpsRequest(url("/gameservice/032-setplayeritemstatus"),
                                          server->caFile(), i % 2 ? pumpReencode(body) : body);
                // A reply without the attribute compares unequal to "OK", so a failed request just
                // goes uncounted and the total below reveals it.
                if (xmlAttribute(reply.body, "item", "response") == "OK")
                    ++acknowledged;
            }
        });
    }
    for (auto& t : threads)
        t.join();
    // Read after the joins, so all 80 writes have ended.
    EXPECT_EQ(acknowledged.load(), kClients * kWrites);
    for (int c = 0; c < kClients; ++c) {
        auto read = httpsRequest(url("/gameservice/031-getplayeritemstatus"), server->caFile(),
                                 sessionKeys(sessions[c]) + "&iguid=" + kRecordClass);
        // Each client waits for its reply before it writes again, so its last write must win: 3009
        // for client 3.
        EXPECT_NE(
            read.body.find("name=\"XP\" value=\"" + std::to_string(c * 1000 + kWrites - 1) + "\""),
            std::string::npos)
            << read.body;
    }
}

TEST_F(ServerTest, StopEndsIdleConnectionsAndCheckpoints) {
    ClientSession s;
    registerAndLogin("stopper", "password1", s);
    // A kept-alive connection that waits for its next request.
    namespace asio = boost::asio;
    asio::io_context ioc;
    asio::ssl::context tls = platform::net::tls::makeClientContext(server->caFile());
    asio::ssl::stream<asio::ip::tcp::socket> idle(ioc, tls);
    idle.next_layer().connect({asio::ip::make_address("127.0.0.1"), server->port()});
    timeval limit{10, 0};
    setsockopt(idle.next_layer().native_handle(), SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    std::string reason;
    // The expected name has to be set before the handshake, because that is when the certificate
    // is checked.
    ASSERT_TRUE(platform::net::tls::expectPeerName(idle.native_handle(), "127.0.0.1", reason));
    idle.handshake(asio::ssl::stream_base::client);
    // An HTTP/1.1 request without a Connection header leaves the connection open after the reply,
    // which is the idle state this test needs.
    asio::write(idle, asio::buffer(std::string("GET /vantdevelopers/001-getvant3 HTTP/1.1\r\n"
                                               "Host: 127.0.0.1\r\n\r\n")));
    std::string received;
    boost::system::error_code ec;
    // Reads up to the closing tag of the reply's body, so nothing of the response is left over to
    // be mistaken for data sent after the stop. An error ends the loop too.
    while (received.find("</vant>") == std::string::npos && !ec) {
        char chunk[512];
        std::size_t n = idle.read_some(asio::buffer(chunk), ec);
        received.append(chunk, n);
    }
    // A server that meant to close after this reply would make the rest of the test pass without
    // any idle connection to end.
    ASSERT_EQ(received.find("Connection: close"), std::string::npos) << received;

    auto begin = std::chrono::steady_clock::now();
    server->stop();
    // The client neither reads nor closes while stop() runs, so stopping must not wait for it to
    // act.
    EXPECT_LT(std::chrono::steady_clock::now() - begin, std::chrono::seconds(5));
    char byte = 0;
    // No byte and an error together show that the connection was ended and that no late data came.
    EXPECT_EQ(idle.read_some(asio::buffer(&byte, 1), ec), 0u);
    EXPECT_TRUE(ec);
    auto wal = dir.path() / "data" / "cloudd.db-wal";
    // SQLite keeps recent writes in the -wal file until a checkpoint moves them into the database.
    // Both outcomes count as done: the file removed, or left with no content.
    EXPECT_TRUE(!std::filesystem::exists(wal) || std::filesystem::file_size(wal) == 0);
    // The data outlives the process's state: a new server on the same directory has it.
    server.reset();
    server::ServerOptions options;
    options.dataDir = dir.path() / "data";
    options.threads = 1;
    // Has no seed file and is never started, so the account and the session can only come from
    // what the first server left on disk.
    server::Server again(options);
    EXPECT_TRUE(again.store().findAccount(1, "stopper"));
    EXPECT_TRUE(again.store().findSession(s.ssn));
}

TEST_F(ServerTest, StopDeliversCloseTimeMessagesBeforeClosing) {
    ClientSession leaving, staying;
    registerAndLogin("leaving", "password1", leaving);
    registerAndLogin("staying", "password1", staying);
    // An account's poid is also the number of its channel, so both are looked up before the
    // clients subscribe.
    std::uint32_t stayingPoid = server->store().findAccount(1, "staying")->poid;
    std::uint32_t leavingPoid = server->store().findAccount(1, "leaving")->poid;

    // Success needs an answer, and one other than zero; a missing answer and a zero both count as
    // failure.
    auto subscribed = [](MessagingClient& client, std::uint32_t channel) {
        const auto result = client.subscribe(channel);
        return result && *result != 0;
    };
    // The receiver logs in and subscribes first, so it is already listening when the other
    // client's message is sent out.
    MessagingClient b(server->port(), server->caFile());
    ASSERT_TRUE(b.login("staying", "password1", kGameGuid, certificate).accepted);
    ASSERT_TRUE(subscribed(b, stayingPoid));
    MessagingClient a(server->port(), server->caFile());
    ASSERT_TRUE(a.login("leaving", "password1", kGameGuid, certificate).accepted);
    // Leaves a message for the other client's channel. The same channel and text must come back
    // there as command 32 when the server stops.
    a.sendBinary(channelPacket(48, stayingPoid, "leaving@exit"));
    // Packets of one connection are handled in order: once this is answered, the
    // close-time message is registered.
    ASSERT_TRUE(subscribed(a, leavingPoid));

    // Runs on its own thread because both clients have to read while the server is stopping. From
    // here to the joins no ASSERT may be used: returning early would destroy running threads and
    // end the process.
    std::thread stopper([&] { server->stop(); });
    // Both clients keep reading, so that they answer the closing handshake.
    std::thread drainLeaving([&] {
        while (a.receive()) {
        }
    });
    bool delivered = false;
    // Goes on after the message has arrived, until the connection ends. The limit of 100 keeps a
    // server that never stops sending from holding the test.
    for (int i = 0; i < 100; ++i) {
        auto bytes = b.receive();
        if (!bytes)
            break;
        auto packet = parsePacket(*bytes);
        if (packet && packet->command == 32 && packet->channel == stayingPoid &&
            packet->text == "leaving@exit") {
            delivered = true;
        }
    }
    // Both threads use local objects of this test, so they are joined before the result is checked
    // and before those objects go away.
    drainLeaving.join();
    stopper.join();
    EXPECT_TRUE(delivered);
}

// A peer that connects and then says nothing, or stops in the middle of a request, is
// dropped when its step's bound runs out, so it cannot hold a connection for ever.
TEST(ServerTimeouts, SilentPeersAreDropped) {
    platform::testing::TempDirectory dir;
    server::ServerOptions options;
    options.dataDir = dir.path();
    options.threads = 1;
    // The two bounds cover different steps: the first ends a peer that never begins its handshake,
    // the second one that stalls after it. Both are short so that the test need not wait long.
    options.handshakeTimeout = std::chrono::milliseconds(300);
    options.idleTimeout = std::chrono::milliseconds(300);
    server::Server server(options);
    server.start();
    namespace asio = boost::asio;
    asio::io_context ioc;
    // A plain TCP socket that sends nothing, so the server is left waiting for the first bytes of
    // the handshake.
    asio::ip::tcp::socket silent(ioc);
    silent.connect({asio::ip::make_address("127.0.0.1"), server.port()});
    timeval limit{10, 0};
    setsockopt(silent.native_handle(), SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    char byte = 0;
    boost::system::error_code ec;
    std::size_t n = silent.read_some(asio::buffer(&byte, 1), ec);
    EXPECT_EQ(n, 0u);
    // The server is expected to close in the ordinary way; a connection reset would be another
    // error and fail here.
    EXPECT_EQ(ec, asio::error::eof) << ec.message();

    // After the handshake, half a request.
    asio::ssl::context tls = platform::net::tls::makeClientContext(server.caFile());
    asio::ssl::stream<asio::ip::tcp::socket> stalled(ioc, tls);
    stalled.next_layer().connect({asio::ip::make_address("127.0.0.1"), server.port()});
    setsockopt(stalled.next_layer().native_handle(), SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    std::string reason;
    ASSERT_TRUE(platform::net::tls::expectPeerName(stalled.native_handle(), "127.0.0.1", reason));
    stalled.handshake(asio::ssl::stream_base::client);
    // Lacks the empty line that ends the headers, so the server cannot take the request as
    // complete and has to go on waiting.
    std::string half = "POST /gameservice/031-getplayeritemstatus HTTP/1.1\r\nHost: x\r\n";
    asio::write(stalled, asio::buffer(half));
    n = stalled.read_some(asio::buffer(&byte, 1), ec);
    EXPECT_EQ(n, 0u);
    // Accepts any error, unlike the plain socket above: a TLS stream reports a truncated stream,
    // not an end of file, when the peer closes without a TLS close message.
    EXPECT_TRUE(ec) << "the server answered half a request";
    server.stop();
}

TEST(ServerPublicHost, LocatorAnnouncesThePublicHostAndTheCertificateCarriesIt) {
    platform::testing::TempDirectory dir;
    server::ServerOptions options;
    options.dataDir = dir.path();
    options.threads = 1;
    // A name and port that differ from where the server really listens, so the locator can only
    // have them from this option.
    options.publicHost = "cloud.test:9443";
    server::Server server(options);
    server.start();
    auto reply = httpsRequest(
        "https://127.0.0.1:" + std::to_string(server.port()) + "/vantdevelopers/001-getvant3",
        server.caFile());
    // The request itself goes to the loopback address and is still verified, so the public name is
    // added to the certificate's own addresses and does not replace them.
    ASSERT_EQ(reply.status, 200) << reply.error;
    EXPECT_EQ(xmlAttribute(reply.body, "connect", "hostname"), "cloud.test:9443");
    EXPECT_EQ(xmlAttribute(reply.body, "connect", "apihostname"), "https://cloud.test:9443");
    auto info = platform::net::tls::inspectCertificate(
        platform::net::tls::readTextFile(dir.path() / "tls" / "server.crt"));
    // The certificate carries the host without its port: "cloud.test:9443" becomes the DNS name
    // "cloud.test".
    EXPECT_NE(std::find(info.dnsNames.begin(), info.dnsNames.end(), "cloud.test"),
              info.dnsNames.end());
    server.stop();
}

}  // namespace
}  // namespace cloudd::testing
