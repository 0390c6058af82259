/*
 * Checks TLS contexts mostly by running real handshakes over loopback. The fixture makes a CA, a
 * server certificate issued by it and a file holding the CA certificate; tests build client
 * contexts from that file and hand them to handshake(), which reports only what the client saw.
 * Store sharing is checked by comparing pointers, and bad input by the exception thrown before any
 * connection exists. The last test covers the extra CA file setting, which is process-wide state,
 * so it clears both of its sources.
 */
#include "platform/net/tls/ssl_context.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl/stream.hpp>
#include <chrono>
#include <filesystem>
#include <optional>
#include <thread>

#include "platform/net/tls/trust_store.h"
#include "platform/testing/temp_directory.h"

namespace platform::net::tls {
namespace {

namespace asio = boost::asio;
namespace fs = std::filesystem;
using tcp = asio::ip::tcp;

struct HandshakeResult {
    // Stays false unless the handshake completes, so a failed connect or a timeout also reads as a
    // refusal. After a success clientError holds the message of a zero error code, so judge by
    // clientOk and not by an empty text.
    bool clientOk = false;
    std::string clientError;
};

// One loopback TLS handshake between a server presenting `identity` and a client
// using `clientContext` and expecting `host`. Bounded by run_for.
HandshakeResult handshake(const CertificateAndKey& identity, asio::ssl::context& clientContext,
                          const std::string& host) {
    asio::io_context io;
    asio::ssl::context serverContext = makeServerContext(identity);
    // Port 0 lets the system pick a free port. The acceptor listens once constructed, so the
    // client can connect to local_endpoint() right away.
    tcp::acceptor acceptor(io, tcp::endpoint(asio::ip::make_address("127.0.0.1"), 0));
    asio::ssl::stream<tcp::socket> serverStream(io, serverContext);
    asio::ssl::stream<tcp::socket> clientStream(io, clientContext);

    acceptor.async_accept(serverStream.next_layer(), [&](boost::system::error_code error) {
        if (!error) {
            // The server's result is dropped because a client's refusal can fail this side too,
            // and only the client's verdict is tested.
            serverStream.async_handshake(asio::ssl::stream_base::server,
                                         [](boost::system::error_code) {});
        }
    });
    HandshakeResult result;
    std::string setupError;
    // Must come before the handshake, which is when the name is checked. EXPECT is used because
    // ASSERT cannot return from a non-void function.
    EXPECT_TRUE(expectPeerName(clientStream.native_handle(), host, setupError)) << setupError;
    clientStream.next_layer().async_connect(
        acceptor.local_endpoint(), [&](boost::system::error_code error) {
            if (error) {
                result.clientError = "connect: " + error.message();
                return;
            }
            clientStream.async_handshake(asio::ssl::stream_base::client,
                                         [&](boost::system::error_code handshakeError) {
                                             result.clientOk = !handshakeError;
                                             result.clientError = handshakeError.message();
                                             // Unblock the server side either way.
                                             boost::system::error_code ignored;
                                             clientStream.next_layer().close(ignored);
                                         });
        });
    // Returns as soon as no work is left; ten seconds is only the limit for a stuck handshake.
    io.run_for(std::chrono::seconds(10));
    return result;
}

class TempCaFile {
  public:
    explicit TempCaFile(const CertificateAuthority& ca) : path_(dir_ / "ca.crt") {
        writeFileAtomically(path_, ca.certificatePem(),
                            fs::perms::owner_read | fs::perms::owner_write);
    }
    const fs::path& path() const { return path_; }

  private:
    // Declared before path_, whose initializer uses it; swapping the two would read an
    // unconstructed directory.
    platform::testing::TempDirectory dir_;
    fs::path path_;
};

class SslContextTest : public ::testing::Test {
  protected:
    CertificateAuthority ca = CertificateAuthority::create("Handshake CA");
    CertificateAndKey server = ca.issueServerCertificate({"localhost", "127.0.0.1"});
    TempCaFile caFile{ca};
};

TEST_F(SslContextTest, ClientTrustingTheExtraCaAcceptsTheServerUnderEachOfItsNames) {
    asio::ssl::context client = makeClientContext(caFile.path());
    for (const char* host : {"localhost", "127.0.0.1"}) {
        HandshakeResult result = handshake(server, client, host);
        EXPECT_TRUE(result.clientOk) << host << ": " << result.clientError;
    }
}

TEST_F(SslContextTest, ClientRefusesAWrongNameAndAnUnknownCa) {
    asio::ssl::context trusting = makeClientContext(caFile.path());
    // The CA is trusted here, so the name alone can cause the refusal.
    HandshakeResult wrongName = handshake(server, trusting, "other.test");
    EXPECT_FALSE(wrongName.clientOk);
    HandshakeResult wrongAddress = handshake(server, trusting, "127.0.0.2");
    EXPECT_FALSE(wrongAddress.clientOk);

    asio::ssl::context systemOnly = makeClientContext(std::nullopt);
    HandshakeResult unknownCa = handshake(server, systemOnly, "localhost");
    EXPECT_FALSE(unknownCa.clientOk);
    // The text tells a rejected certificate from a timeout or failed connect, which would leave
    // clientOk false as well.
    EXPECT_NE(unknownCa.clientError.find("certificate verify failed"), std::string::npos)
        << unknownCa.clientError;
}

TEST_F(SslContextTest, ClientContextsOfEveryThreadShareOneStorePerCaFile) {
    // Earlier tests in this process may have built stores, so only the difference counts.
    const int before = trustStoreBuilds();
    asio::ssl::context first = makeClientContext(caFile.path());
    std::optional<asio::ssl::context> second;
    // The join makes second safe to read, and its store is then used after the thread that asked
    // for it has ended.
    std::thread([&] { second.emplace(makeClientContext(caFile.path())); }).join();
    EXPECT_EQ(trustStoreBuilds() - before, 1);
    // These pointers are borrowed from the contexts, so nothing is freed here.
    EXPECT_EQ(SSL_CTX_get_cert_store(first.native_handle()),
              SSL_CTX_get_cert_store(second->native_handle()));
    EXPECT_TRUE(handshake(server, *second, "localhost").clientOk);

    CertificateAuthority otherCa = CertificateAuthority::create("Other CA");
    TempCaFile otherFile{otherCa};
    asio::ssl::context other = makeClientContext(otherFile.path());
    // first is still alive, so its store's address cannot have been reused for the other one.
    EXPECT_NE(SSL_CTX_get_cert_store(other.native_handle()),
              SSL_CTX_get_cert_store(first.native_handle()));
    EXPECT_FALSE(handshake(server, other, "localhost").clientOk);
}

TEST_F(SslContextTest, MissingExtraCaFileIsAnErrorNamingTheFile) {
    try {
        makeClientContext(fs::path("/nonexistent/extra-ca.crt"));
        // FAIL returns from the test instead of throwing TlsError, so the catch below does not
        // swallow it.
        FAIL() << "a missing CA file must not be ignored";
    } catch (const TlsError& e) {
        EXPECT_NE(std::string(e.what()).find("/nonexistent/extra-ca.crt"), std::string::npos);
    }
}

TEST_F(SslContextTest, ServerContextRefusesAKeyOfAnotherCertificate) {
    // Same CA and a shared name, so only the pairing of certificate and key is wrong.
    CertificateAndKey other = ca.issueServerCertificate({"localhost"});
    EXPECT_THROW(makeServerContext(CertificateAndKey{server.certificatePem, other.privateKeyPem}),
                 TlsError);
}

TEST(ExtraCaFileSetting, CodeSettingWinsOverTheEnvironmentAndCanBeCleared) {
    ::unsetenv(kExtraCaFileVariable);
    setExtraCaFile(std::nullopt);
    EXPECT_FALSE(extraCaFile().has_value());

    ::setenv(kExtraCaFileVariable, "/from/environment.crt", 1);
    // The variable was set after an earlier call had found nothing, so that first answer must not
    // be cached.
    EXPECT_EQ(extraCaFile(), fs::path("/from/environment.crt"));
    setExtraCaFile(fs::path("/from/code.crt"));
    EXPECT_EQ(extraCaFile(), fs::path("/from/code.crt"));
    // Clearing the code setting uncovers the environment's value again; it does not mean "no
    // file".
    setExtraCaFile(std::nullopt);
    EXPECT_EQ(extraCaFile(), fs::path("/from/environment.crt"));

    ::setenv(kExtraCaFileVariable, "", 1);
    EXPECT_FALSE(extraCaFile().has_value());
    ::unsetenv(kExtraCaFileVariable);
}

}  // namespace
}  // namespace platform::net::tls
