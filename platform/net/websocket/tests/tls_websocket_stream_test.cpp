#include "platform/net/websocket/tls_websocket_stream.h"

#include <gtest/gtest.h>
#include <openssl/ssl.h>
#include <unistd.h>

#include <array>
#include <boost/asio/io_context.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/websocket/error.hpp>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/net/testing/run_io.h"
#include "platform/net/testing/test_pki.h"
#include "platform/net/tls/ssl_context.h"

namespace platform::net::websocket {
namespace {

namespace asio = boost::asio;
using boost::system::error_code;
using tcp = asio::ip::tcp;
using namespace std::chrono_literals;

// A server stream, upgraded, and a client stream over loopback on one io_context run by
// the test thread.
class TlsWebSocketStreamTest : public ::testing::Test {
  protected:
    TlsWebSocketStreamTest()
        : serverContext_(tls::makeServerContext(pki_.serverIdentity())),
          clientContext_(pki_.clientContext()),
          acceptor_(io_, tcp::endpoint(asio::ip::make_address("127.0.0.1"), 0)) {}

    // Runs the io_context until `done` holds (bounded).
    void runUntil(const std::function<bool()>& done) {
        ASSERT_TRUE(platform::net::testing::runIoUntil(io_, done)) << "timed out";
    }
    void runFor(std::chrono::milliseconds span) { platform::net::testing::runIoFor(io_, span); }

    // The server's stream, upgraded once a client asks.
    void acceptServer(std::optional<error_code>& accepted) {
        acceptor_.async_accept([&](error_code error, tcp::socket socket) {
            ASSERT_FALSE(error);
            server_.emplace(std::move(socket), serverContext_);
            server_->asyncServerHandshake(10s, [&](error_code e, UpgradeRequest request) {
                ASSERT_FALSE(e) << e.message();
                server_->asyncAccept(std::move(request), {}, [&](error_code e2) { accepted = e2; });
            });
        });
    }

    void open() {
        std::optional<error_code> accepted;
        acceptServer(accepted);
        client_.emplace(io_.get_executor(), clientContext_);
        std::optional<error_code> connected;
        client_->asyncConnect({acceptor_.local_endpoint()}, [&](error_code e) {
            if (e) {
                connected = e;
                return;
            }
            client_->asyncTlsHandshake([&](error_code e2) {
                if (e2) {
                    connected = e2;
                    return;
                }
                client_->asyncHandshake("localhost", "/", {},
                                        [&](error_code e3) { connected = e3; });
            });
        });
        runUntil([&] { return accepted && connected; });
        ASSERT_FALSE(*accepted) << accepted->message();
        ASSERT_FALSE(*connected) << connected->message();
    }

    // The server's next message as text, or the error that ended the read.
    struct Read {
        std::optional<error_code> error;
        std::string text;
        bool nextReady = false;
    };
    void startServerRead(Read& into) {
        server_->asyncRead([&into](error_code error, ReceivedMessage message) {
            into.text.assign(message.bytes.begin(), message.bytes.end());
            into.nextReady = message.nextReady;
            into.error = error;
        });
    }
    Read serverReadMessage() {
        Read read;
        startServerRead(read);
        runUntil([&] { return read.error.has_value(); });
        EXPECT_FALSE(*read.error) << read.error->message();
        return read;
    }
    std::string serverRead() { return serverReadMessage().text; }
    // The texts read next, each with '+' when the message said the next one had come.
    std::string serverReadTold(int count) {
        std::string out;
        for (int i = 0; i < count; ++i) {
            const Read read = serverReadMessage();
            out += (i == 0 ? "" : " ") + read.text + (read.nextReady ? "+" : "");
        }
        return out;
    }
    void clientWrite(const std::vector<std::string>& texts) {
        std::vector<OutgoingMessage> batch;
        for (const std::string& text : texts) {
            batch.push_back({bytesOf(text), true});
        }
        std::optional<error_code> written;
        client_->asyncWriteBatch(batch, [&](error_code e) { written = e; });
        runUntil([&] { return written.has_value(); });
        ASSERT_FALSE(*written) << written->message();
    }

    testing::TestPki pki_;
    asio::io_context io_;
    asio::ssl::context serverContext_;
    asio::ssl::context clientContext_;
    tcp::acceptor acceptor_;
    std::optional<TlsWebSocketStream> server_;
    std::optional<TlsWebSocketStream> client_;
};

TEST_F(TlsWebSocketStreamTest, MessagesThatArriveTogetherAreEachReadWithoutWaitingForMore) {
    open();
    // One socket write: the first read takes in all three, the others find them read,
    // and each but the last says that the next has come.
    clientWrite({"one", "two", "three"});
    runFor(20ms);
    EXPECT_EQ(serverReadTold(3), "one+ two+ three");

    // Then the read waits for input, and a message that comes later still arrives.
    Read later;
    startServerRead(later);
    runFor(50ms);
    EXPECT_FALSE(later.error.has_value()) << "a read ended with nothing sent";
    clientWrite({"four"});
    runUntil([&] { return later.error.has_value(); });
    EXPECT_FALSE(*later.error) << later.error->message();
    EXPECT_EQ(later.text, "four");
    EXPECT_FALSE(later.nextReady);

    // A message in fragments, the first of them alone for a while.
    std::optional<error_code> written;
    const std::string head = "fra";
    const std::string tail = "gments";
    client_->asyncWriteFrame(bytesOf(head), true, false, [&](error_code e) { written = e; });
    runUntil([&] { return written.has_value(); });
    Read fragmented;
    startServerRead(fragmented);
    runFor(20ms);
    EXPECT_FALSE(fragmented.error.has_value());
    written.reset();
    client_->asyncWriteFrame(bytesOf(tail), true, true, [&](error_code e) { written = e; });
    runUntil([&] { return fragmented.error.has_value(); });
    EXPECT_FALSE(*fragmented.error);
    EXPECT_EQ(fragmented.text, "fragments");
}

// A client frame as it goes on the wire, masked with a zero key.
std::string clientFrame(std::uint8_t opcode, const std::string& payload) {
    std::string frame{static_cast<char>(0x80 | opcode), static_cast<char>(0x80 | payload.size())};
    frame.append(4, '\0');
    return frame + payload;
}

// Several frames in one TLS record, which our own client never sends: the server's
// WebSocket layer then holds the later ones itself, where no wait on TLS would see them.
TEST_F(TlsWebSocketStreamTest, FramesThatShareARecordAreEachReadAndAPingAmongThemAnswered) {
    std::optional<error_code> accepted;
    acceptServer(accepted);
    tls::TlsSocket raw(io_.get_executor(), clientContext_);
    std::optional<error_code> step;
    raw.asyncConnect({acceptor_.local_endpoint()}, [&](error_code e) { step = e; });
    runUntil([&] { return step.has_value(); });
    ASSERT_FALSE(*step);
    step.reset();
    raw.asyncHandshake(tls::TlsSocket::Role::client, [&](error_code e) { step = e; });
    runUntil([&] { return step.has_value(); });
    ASSERT_FALSE(*step);
    const auto send = [&](const std::string& bytes) {
        std::optional<error_code> sent;
        asio::async_write(raw, asio::buffer(bytes), [&](error_code e, std::size_t) { sent = e; });
        runUntil([&] { return sent.has_value(); });
        ASSERT_FALSE(*sent);
    };
    std::string received;
    std::array<char, 512> chunk{};
    const auto receiveUntil = [&](const std::function<bool()>& done) {
        while (!done()) {
            std::optional<error_code> got;
            raw.async_read_some(asio::buffer(chunk), [&](error_code e, std::size_t n) {
                received.append(chunk.data(), n);
                got = e;
            });
            runUntil([&] { return got.has_value(); });
            ASSERT_FALSE(*got) << got->message();
        }
    };
    send(
        "GET / HTTP/1.1\r\nHost: localhost\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
        "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n\r\n");
    receiveUntil([&] { return received.find("\r\n\r\n") != std::string::npos; });
    runUntil([&] { return accepted.has_value(); });
    ASSERT_FALSE(*accepted);
    ASSERT_EQ(received.substr(0, 12), "HTTP/1.1 101");
    received.clear();

    send(clientFrame(0x1, "one") + clientFrame(0x1, "two"));
    runFor(20ms);
    EXPECT_EQ(serverReadTold(2), "one+ two");
    send(clientFrame(0x1, "three") + clientFrame(0x9, "p"));
    EXPECT_EQ(serverReadTold(1), "three");  // a ping alone is no message
    // The ping after it is answered by the next read, with nothing more sent.
    Read next;
    startServerRead(next);
    const std::string pong{static_cast<char>(0x8a), 1, 'p'};
    receiveUntil([&] { return received.size() >= pong.size(); });
    EXPECT_EQ(received, pong);
    EXPECT_FALSE(next.error.has_value());
    send(clientFrame(0x1, "four"));
    runUntil([&] { return next.error.has_value(); });
    EXPECT_FALSE(*next.error);
    EXPECT_EQ(next.text, "four");

    // A close frame with the end of TLS right behind it, both taken in by one read: the
    // frame is seen first, so the peer closed with its code rather than broke off.
    send(clientFrame(0x8, std::string{'\x03', '\xe8'}));
    std::optional<error_code> shut;
    raw.asyncShutdown([&](error_code e) { shut = e; });
    runFor(20ms);
    Read last;
    startServerRead(last);
    runUntil([&] { return last.error.has_value(); });
    EXPECT_EQ(*last.error, boost::beast::websocket::error::closed) << last.error->message();
    EXPECT_EQ(server_->peerCloseCode(), std::optional<std::uint16_t>(1000));
}

// Bytes that are no TLS record, right behind a message in the same read: the message is
// read, and the next read fails instead of waiting for input that will never mend it.
TEST_F(TlsWebSocketStreamTest, ABrokenRecordBehindAMessageFailsTheNextRead) {
    open();
    clientWrite({"last good"});
    // A whole application-data record whose bytes no key made.
    std::string garbage{'\x17', '\x03', '\x03', '\x00', '\x20'};
    garbage.append(32, '\x5a');
    ASSERT_EQ(::write(SSL_get_fd(client_->tlsHandle()), garbage.data(), garbage.size()),
              static_cast<ssize_t>(garbage.size()));
    runFor(20ms);
    EXPECT_EQ(serverReadTold(1), "last good");
    Read next;
    startServerRead(next);
    runUntil([&] { return next.error.has_value(); });
    EXPECT_TRUE(*next.error);
}

TEST_F(TlsWebSocketStreamTest, AClosingHandshakeWhileTheReadWaitsForInputCompletes) {
    open();
    clientWrite({"hello"});
    EXPECT_EQ(serverRead(), "hello");
    Read pending;
    startServerRead(pending);
    runFor(20ms);

    // The client answers the close frame from its own read.
    std::optional<error_code> clientRead;
    client_->asyncRead([&](error_code e, ReceivedMessage) { clientRead = e; });
    std::optional<error_code> closed;
    server_->asyncClose(4001, [&](error_code e) { closed = e; });
    runUntil([&] { return closed && clientRead && pending.error; });
    EXPECT_FALSE(*closed) << closed->message();
    EXPECT_EQ(*clientRead, error_code(boost::beast::websocket::error::closed));
    EXPECT_EQ(client_->peerCloseCode(), std::optional<std::uint16_t>(4001));
    EXPECT_TRUE(*pending.error) << "the server's read went on after its close";
    EXPECT_FALSE(server_->isOpen());
}

// An owner kept alive by the handler of its stream's pending read (as every owner of a
// stream is) goes away with the io_context when that is destroyed without running again:
// the stream's steps must not hold the owner, the stream and the TLS socket in a cycle.
TEST_F(TlsWebSocketStreamTest, AnIoContextThatGoesAwayTakesAPendingReadAndItsOwnerWithIt) {
    struct Owner {
        std::optional<TlsWebSocketStream> stream;
    };
    std::weak_ptr<Owner> watched;
    {
        asio::io_context io;
        tcp::acceptor acceptor(io, tcp::endpoint(asio::ip::make_address("127.0.0.1"), 0));
        auto owner = std::make_shared<Owner>();
        watched = owner;
        std::optional<error_code> accepted;
        acceptor.async_accept([&](error_code error, tcp::socket socket) {
            ASSERT_FALSE(error);
            owner->stream.emplace(std::move(socket), serverContext_);
            owner->stream->asyncServerHandshake(10s, [&](error_code e, UpgradeRequest request) {
                ASSERT_FALSE(e) << e.message();
                owner->stream->asyncAccept(std::move(request), {},
                                           [&](error_code e2) { accepted = e2; });
            });
        });
        TlsWebSocketStream client(io.get_executor(), clientContext_);
        std::optional<error_code> connected;
        client.asyncConnect({acceptor.local_endpoint()}, [&](error_code e) {
            ASSERT_FALSE(e);
            client.asyncTlsHandshake([&](error_code e2) {
                ASSERT_FALSE(e2);
                client.asyncHandshake("localhost", "/", {}, [&](error_code e3) { connected = e3; });
            });
        });
        ASSERT_TRUE(platform::net::testing::runIoUntil(io, [&] { return accepted && connected; }));
        ASSERT_FALSE(*accepted);
        owner->stream->asyncRead([owner](error_code, ReceivedMessage) {});
        owner.reset();
        platform::net::testing::runIoFor(io, 20ms);
        EXPECT_FALSE(watched.expired()) << "the pending read holds its owner";
    }
    EXPECT_TRUE(watched.expired()) << "the owner outlived the io_context";
}

}  // namespace
}  // namespace platform::net::websocket
