#include "platform/net/tls/tls_socket.h"

#include <gtest/gtest.h>
#include <openssl/crypto.h>

#include <array>
#include <atomic>
#include <boost/asio/io_context.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/ssl/error.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/error.hpp>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <optional>
#include <string>
#include <thread>

#include "platform/net/testing/run_io.h"
#include "platform/net/tls/certificate_authority.h"
#include "platform/net/tls/ssl_context.h"

namespace platform::net::tls {
namespace {

namespace asio = boost::asio;
using boost::system::error_code;
using tcp = asio::ip::tcp;
using namespace std::chrono_literals;

// What OpenSSL holds on the heap right now, counted by allocation hooks installed before
// anything in this program allocates through OpenSSL.
std::atomic<long long> openSslBytes{0};

void* countedMalloc(std::size_t size, const char*, int) {
    auto* block = static_cast<std::size_t*>(std::malloc(size + sizeof(std::max_align_t)));
    if (block == nullptr) {
        return nullptr;
    }
    *block = size;
    openSslBytes += static_cast<long long>(size);
    return reinterpret_cast<char*>(block) + sizeof(std::max_align_t);
}
void countedFree(void* data, const char*, int) {
    if (data == nullptr) {
        return;
    }
    auto* block =
        reinterpret_cast<std::size_t*>(static_cast<char*>(data) - sizeof(std::max_align_t));
    openSslBytes -= static_cast<long long>(*block);
    std::free(block);
}
void* countedRealloc(void* data, std::size_t size, const char* file, int line) {
    if (data == nullptr) {
        return countedMalloc(size, file, line);
    }
    if (size == 0) {
        countedFree(data, file, line);
        return nullptr;
    }
    void* moved = countedMalloc(size, file, line);
    if (moved != nullptr) {
        auto* block =
            reinterpret_cast<std::size_t*>(static_cast<char*>(data) - sizeof(std::max_align_t));
        std::memcpy(moved, data, std::min(size, *block));
        countedFree(data, file, line);
    }
    return moved;
}
const bool hooksInstalled = CRYPTO_set_mem_functions(countedMalloc, countedRealloc, countedFree);

// An io_context whose shutdown, which its destructor starts with, a test can call.
struct ShutdownableIoContext : asio::io_context {
    using asio::execution_context::shutdown;
};

// A server and a client TlsSocket over loopback on one io_context, run by the test thread.
class TlsSocketTest : public ::testing::Test {
  protected:
    TlsSocketTest()
        : ca_(CertificateAuthority::create("tls socket test CA")),
          serverContext_(makeServerContext(ca_.issueServerCertificate({"localhost"}))),
          clientContext_(asio::ssl::context::tls_client),
          acceptor_(io_, tcp::endpoint(asio::ip::make_address("127.0.0.1"), 0)) {
        clientContext_.add_certificate_authority(asio::buffer(ca_.certificatePem()));
        clientContext_.set_verify_mode(asio::ssl::verify_peer);
    }

    // Runs the io_context until `done` holds (bounded).
    void runUntil(const std::function<bool()>& done) {
        ASSERT_TRUE(platform::net::testing::runIoUntil(io_, done)) << "timed out";
    }
    void runFor(std::chrono::milliseconds span) { platform::net::testing::runIoFor(io_, span); }

    // Accepts one TCP connection and connects the client to it.
    void connect() {
        std::optional<error_code> accepted;
        std::optional<error_code> connected;
        acceptor_.async_accept([&](error_code error, tcp::socket socket) {
            accepted = error;
            server_.emplace(std::move(socket), serverContext_);
        });
        client_.emplace(io_.get_executor(), clientContext_);
        std::string nameError;
        ASSERT_TRUE(expectPeerName(client_->native_handle(), "localhost", nameError)) << nameError;
        client_->asyncConnect({acceptor_.local_endpoint()},
                              [&](error_code error) { connected = error; });
        runUntil([&] { return accepted && connected; });
        ASSERT_FALSE(*accepted);
        ASSERT_FALSE(*connected);
    }

    void handshake() {
        connect();
        std::optional<error_code> serverDone;
        std::optional<error_code> clientDone;
        server_->asyncHandshake(TlsSocket::Role::server, [&](error_code e) { serverDone = e; });
        client_->asyncHandshake(TlsSocket::Role::client, [&](error_code e) { clientDone = e; });
        runUntil([&] { return serverDone && clientDone; });
        ASSERT_FALSE(*serverDone) << serverDone->message();
        ASSERT_FALSE(*clientDone) << clientDone->message();
    }

    // Reads exactly `size` bytes from `from`.
    std::string readExactly(TlsSocket& from, std::size_t size) {
        std::string text(size, '\0');
        std::optional<error_code> result;
        asio::async_read(from, asio::buffer(text),
                         [&](error_code error, std::size_t) { result = error; });
        runUntil([&] { return result.has_value(); });
        EXPECT_FALSE(*result) << result->message();
        return text;
    }
    void writeAll(TlsSocket& to, const std::string& text) {
        std::optional<error_code> result;
        asio::async_write(to, asio::buffer(text),
                          [&](error_code error, std::size_t) { result = error; });
        runUntil([&] { return result.has_value(); });
        ASSERT_FALSE(*result) << result->message();
    }

    ShutdownableIoContext io_;
    CertificateAuthority ca_;
    asio::ssl::context serverContext_;
    asio::ssl::context clientContext_;
    tcp::acceptor acceptor_;
    std::optional<TlsSocket> server_;
    std::optional<TlsSocket> client_;
};

TEST_F(TlsSocketTest, CarriesDataBothWaysAndClosesWithCloseNotifyBothWays) {
    handshake();
    const std::string big(100'000, 'x');  // several records, more than one write step
    writeAll(*client_, "hello");
    EXPECT_EQ(readExactly(*server_, 5), "hello");
    writeAll(*server_, big);
    EXPECT_EQ(readExactly(*client_, big.size()), big);

    // The client ends TLS; the server's read sees the end of the stream, then it answers.
    std::optional<error_code> clientShutdown;
    std::optional<error_code> serverRead;
    char byte = 0;
    client_->asyncShutdown([&](error_code e) { clientShutdown = e; });
    server_->async_read_some(asio::buffer(&byte, 1),
                             [&](error_code e, std::size_t) { serverRead = e; });
    runUntil([&] { return serverRead.has_value(); });
    EXPECT_EQ(*serverRead, asio::error::eof);
    std::optional<error_code> serverShutdown;
    server_->asyncShutdown([&](error_code e) { serverShutdown = e; });
    runUntil([&] { return clientShutdown && serverShutdown; });
    EXPECT_FALSE(*clientShutdown) << clientShutdown->message();
    EXPECT_FALSE(*serverShutdown) << serverShutdown->message();
}

TEST_F(TlsSocketTest, AShutdownSeesThePeersCloseNotifyReadAheadWithItsLastData) {
    handshake();
    writeAll(*client_, "bye");
    std::optional<error_code> clientShutdown;
    client_->asyncShutdown([&](error_code e) { clientShutdown = e; });
    runFor(20ms);  // both records now wait in the server's socket, and are read together
    EXPECT_EQ(readExactly(*server_, 3), "bye");
    std::optional<error_code> serverShutdown;
    server_->asyncShutdown([&](error_code e) { serverShutdown = e; });
    runUntil([&] { return clientShutdown && serverShutdown; });
    EXPECT_FALSE(*serverShutdown) << serverShutdown->message();
    EXPECT_FALSE(*clientShutdown) << clientShutdown->message();
}

TEST_F(TlsSocketTest, HeldWritesStayUntilTheFlushThenArriveInOrder) {
    handshake();
    client_->hold();
    for (const char* piece : {"one ", "two ", "three"}) {
        writeAll(*client_, piece);
    }
    runFor(50ms);
    EXPECT_EQ(server_->socket().available(), 0U) << "a held write left early";

    std::optional<error_code> flushed;
    client_->asyncFlush([&](error_code e) { flushed = e; });
    runUntil([&] { return flushed.has_value(); });
    EXPECT_FALSE(*flushed);
    EXPECT_EQ(readExactly(*server_, 13), "one two three");
    // The hold ended with the flush: the next write leaves by itself.
    writeAll(*client_, "four");
    EXPECT_EQ(readExactly(*server_, 4), "four");
}

TEST_F(TlsSocketTest, OpenSslRecordBuffersAreKeptWhileBusyAndReturnedOnceQuiet) {
    ASSERT_TRUE(hooksInstalled);
    handshake();
    writeAll(*client_, "ping");
    EXPECT_EQ(readExactly(*server_, 4), "ping");
    writeAll(*server_, "pong");
    EXPECT_EQ(readExactly(*client_, 4), "pong");
    const long long busy = openSslBytes.load();
    // Another exchange right away reuses the buffers instead of allocating them anew.
    writeAll(*client_, "ping");
    EXPECT_EQ(readExactly(*server_, 4), "ping");
    EXPECT_LE(openSslBytes.load(), busy + 1024);

    runFor(600ms);
    const long long quiet = openSslBytes.load();
    // A read and a write buffer of about a record each, at both ends.
    EXPECT_GE(busy - quiet, 4 * 16 * 1024) << "busy " << busy << ", quiet " << quiet;

    // Still a working connection afterwards.
    writeAll(*server_, "again");
    EXPECT_EQ(readExactly(*client_, 5), "again");
}

TEST_F(TlsSocketTest, AWaitForInputEndsWhenInputComesAndLeavesItToTheRead) {
    handshake();
    std::optional<error_code> waited;
    server_->asyncWaitReadable([&](error_code e) { waited = e; });
    runFor(50ms);
    EXPECT_FALSE(waited.has_value()) << "the wait ended with nothing sent";

    writeAll(*client_, "one");
    writeAll(*client_, "two");  // a record of its own
    runUntil([&] { return waited.has_value(); });
    EXPECT_FALSE(*waited) << waited->message();
    runFor(20ms);  // both records now wait in the socket, and are read together
    EXPECT_EQ(readExactly(*server_, 3), "one");

    // The second record sits in OpenSSL's read-ahead, where the socket shows nothing.
    ASSERT_EQ(server_->socket().available(), 0U);
    waited.reset();
    server_->asyncWaitReadable([&](error_code e) { waited = e; });
    runUntil([&] { return waited.has_value(); });
    EXPECT_FALSE(*waited) << waited->message();
    EXPECT_EQ(readExactly(*server_, 3), "two");
}

TEST_F(TlsSocketTest, InputDrainedTellsWhetherTheLastReadTookAllTheSocketHeld) {
    handshake();
    writeAll(*client_, "ping");
    EXPECT_EQ(readExactly(*server_, 4), "ping");
    EXPECT_TRUE(server_->inputDrained());

    // More than one read of the socket holds: the first leaves the rest waiting there.
    const std::string big(100'000, 'x');
    writeAll(*client_, big);
    runFor(20ms);
    EXPECT_EQ(readExactly(*server_, 10), big.substr(0, 10));
    EXPECT_FALSE(server_->inputDrained());
    EXPECT_EQ(readExactly(*server_, big.size() - 10), big.substr(10));
    EXPECT_TRUE(server_->inputDrained());
}

TEST_F(TlsSocketTest, ReadSomeNowTakesWhatCameAndOtherwiseSaysItWouldWait) {
    handshake();
    std::array<char, 64> room{};
    TlsSocket::ReadNow now = server_->readSomeNow(asio::buffer(room));
    EXPECT_TRUE(now.wouldBlock);
    EXPECT_FALSE(now.error);
    EXPECT_EQ(now.bytes, 0U);
    // Reads as the I/O runs, until a read no longer has to wait.
    const auto readWhenCome = [&] {
        bool came = false;
        runUntil([&] {
            if (!came) {
                now = server_->readSomeNow(asio::buffer(room));
                came = !now.wouldBlock;
            }
            return came;
        });
    };

    writeAll(*client_, "now");
    readWhenCome();
    ASSERT_FALSE(now.error) << now.error.message();
    EXPECT_EQ(std::string(room.data(), now.bytes), "now");
    EXPECT_TRUE(server_->readSomeNow(asio::buffer(room)).wouldBlock);

    // The peer's close_notify is the end of the stream, not a wait.
    client_->asyncShutdown([](error_code) {});
    readWhenCome();
    EXPECT_EQ(now.error, asio::error::eof);

    server_->close();
    EXPECT_TRUE(server_->readSomeNow(asio::buffer(room)).error);
}

TEST_F(TlsSocketTest, AWaitForInputSeesTheEndOfTheStream) {
    handshake();
    std::optional<error_code> waited;
    server_->asyncWaitReadable([&](error_code e) { waited = e; });
    client_->asyncShutdown([](error_code) {});
    runUntil([&] { return waited.has_value(); });
    EXPECT_FALSE(*waited) << "the end of the stream is input for the read to see";
    std::optional<error_code> read;
    char byte = 0;
    server_->async_read_some(asio::buffer(&byte, 1), [&](error_code e, std::size_t) { read = e; });
    runUntil([&] { return read.has_value(); });
    EXPECT_EQ(*read, asio::error::eof);
}

TEST_F(TlsSocketTest, AWaitForInputFailsWhenTheSocketIsClosed) {
    handshake();
    std::optional<error_code> waited;
    server_->asyncWaitReadable([&](error_code e) { waited = e; });
    runFor(20ms);
    server_->close();
    runUntil([&] { return waited.has_value(); });
    EXPECT_TRUE(*waited) << "a wait on a closed socket succeeded";
}

TEST_F(TlsSocketTest, AReadAfterCloseLeavesTheDescriptorsNextOwnerAlone) {
    handshake();
    server_->close();
    // The next connection accepted takes the lowest free descriptor: the one just closed.
    std::optional<tcp::socket> next;
    acceptor_.async_accept(
        [&](error_code, tcp::socket socket) { next.emplace(std::move(socket)); });
    tcp::socket other(io_);
    other.connect(acceptor_.local_endpoint());
    runUntil([&] { return next.has_value(); });
    next->non_blocking(true);  // a stray read of it then fails rather than hangs the test
    const char byte = 'x';
    asio::write(other, asio::buffer(&byte, 1));
    runUntil([&] { return next->available() == 1; });

    std::optional<error_code> read;
    char target = 0;
    server_->async_read_some(asio::buffer(&target, 1),
                             [&](error_code e, std::size_t) { read = e; });
    runUntil([&] { return read.has_value(); });
    EXPECT_TRUE(*read) << "a read on a closed socket succeeded";
    EXPECT_EQ(next->available(), 1U) << "the closed socket's read took another connection's byte";
}

TEST_F(TlsSocketTest, AStepPastItsTimeLimitFailsWithTimeout) {
    connect();  // the server never answers the handshake
    std::optional<error_code> result;
    client_->expiresAfter(100ms);
    client_->asyncHandshake(TlsSocket::Role::client, [&](error_code e) { result = e; });
    runUntil([&] { return result.has_value(); });
    EXPECT_EQ(*result, boost::beast::error::timeout) << result->message();
}

TEST_F(TlsSocketTest, APeerGoneWithoutCloseNotifyIsATruncatedStream) {
    handshake();
    server_->socket().close();
    std::optional<error_code> result;
    char byte = 0;
    client_->async_read_some(asio::buffer(&byte, 1),
                             [&](error_code e, std::size_t) { result = e; });
    runUntil([&] { return result.has_value(); });
    EXPECT_EQ(*result, asio::ssl::error::stream_truncated) << result->message();
    // Writing after the peer left fails rather than reporting success for ever.
    std::optional<error_code> written;
    const std::string data(64 * 1024, 'y');
    for (int i = 0; i < 20 && !(written && *written); ++i) {
        written.reset();
        asio::async_write(*client_, asio::buffer(data),
                          [&](error_code e, std::size_t) { written = e; });
        runUntil([&] { return written.has_value(); });
    }
    EXPECT_TRUE(written && *written);
}

TEST_F(TlsSocketTest, AReadPendingWhenTheIoContextShutsDownDoesNotKeepItsOwnerAlive) {
    handshake();
    // The usual shape: the handler of the owner's own read keeps the owner alive.
    struct Owner {
        TlsSocket socket;
        char byte = 0;
    };
    auto owner = std::make_shared<Owner>(Owner{std::move(*server_)});
    server_.reset();
    owner->socket.async_read_some(asio::buffer(&owner->byte, 1),
                                  [owner](error_code, std::size_t) {});
    const std::weak_ptr<Owner> watched = owner;
    owner.reset();
    runFor(20ms);  // the read now waits for the peer
    ASSERT_FALSE(watched.expired());
    io_.shutdown();
    EXPECT_TRUE(watched.expired());
}

}  // namespace
}  // namespace platform::net::tls
