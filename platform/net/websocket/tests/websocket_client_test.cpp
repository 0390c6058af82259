/*
 * Runs a WebSocket client over TLS on loopback and checks which events it reports, in what order
 * and on which thread, and that its own threads end. The usual path is: a Recorder supplies the
 * callbacks, the client is opened, a DeliveryThread runs the delivery loop, and the test waits on
 * the recorder before it compares lines. The fixture sets a shared extra CA file, which clients
 * read when they open, and a stub server that echoes messages and closes on a text such as
 * "close:4001". Two helper servers cut the connection during the upgrade or at a chosen byte.
 * Where client and delivery thread are both plain locals, the client is declared first, so the
 * thread is joined before the client goes.
 */
#include "platform/net/websocket/websocket_client.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl.hpp>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <set>
#include <thread>
#include <vector>

#include "platform/net/testing/test_pki.h"
#include "platform/net/testing/websocket_stub_server.h"
#include "platform/net/tls/ssl_context.h"
#include "platform/net/tls/trust.h"
#include "platform/thread/testing/threads_named.h"

namespace platform::net::websocket {
namespace {

using namespace std::chrono_literals;
using testing::TestPki;
using testing::WebSocketStubOptions;
using testing::WebSocketStubServer;

// Copies byte for byte, so zero bytes stay in the string and a binary payload can be compared
// whole.
std::string asText(const std::vector<std::uint8_t>& bytes) {
    return std::string(bytes.begin(), bytes.end());
}

// Records every event as one line ("open", "text:..", "binary:..", "error:..",
// "close:N") with the thread it came on.
class Recorder {
  public:
    // The callbacks hold a plain pointer to this recorder, so it must outlive the client they are
    // given to. A test may save one callback from the returned set and put its own around it.
    WebSocketEvents events() {
        WebSocketEvents events;
        events.onOpen = [this] { add("open"); };
        events.onMessage = [this](Message message) {
            add((message.isText ? "text:" : "binary:") + asText(message.data));
        };
        events.onError = [this](const std::string& error) { add("error:" + error); };
        events.onClose = [this](int code) { add("close:" + std::to_string(code)); };
        return events;
    }

    // Counts lines of whatever kind and accepts more than `count`. Lines recorded before the call
    // count too, so an event that came early is not missed; false means the time ran out.
    bool waitFor(std::size_t count, std::chrono::milliseconds timeout = 10s) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, timeout, [&] { return lines_.size() >= count; });
    }
    // Looks through the lines from the first one on, so an old match is enough: after one "text:"
    // line a second wait for "text:" returns at once. To wait for a later message, give more of
    // its text or use waitFor() with a count.
    bool waitForLine(const std::string& prefix, std::chrono::milliseconds timeout = 10s) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, timeout, [&] { return contains(prefix); });
    }
    // Returns a copy, so the caller can go through it while further events are being added.
    std::vector<std::string> lines() {
        std::lock_guard lock(mutex_);
        return lines_;
    }
    // Entry i is the thread that brought line i, because add() appends to both lists under one
    // lock.
    std::vector<std::thread::id> threadOf() {
        std::lock_guard lock(mutex_);
        return threads_;
    }
    // The largest number of callbacks that were inside add() at the same moment; 1 means that no
    // two were seen to overlap.
    int concurrentPeak() const { return peak_.load(); }

  private:
    // The count goes up before the lock is taken. Counted under the lock, two overlapping
    // callbacks would queue at the mutex one by one and the peak could not rise above 1.
    void add(std::string line) {
        int inside = ++inside_;
        int seen = peak_.load();
        // Raises the peak without ever lowering it. With inside 2 and seen 1 the exchange stores
        // 2; if another thread has stored 3 meanwhile, the exchange fails, reloads seen as 3, and
        // the loop ends.
        while (inside > seen && !peak_.compare_exchange_weak(seen, inside)) {
        }
        std::lock_guard lock(mutex_);
        lines_.push_back(std::move(line));
        threads_.push_back(std::this_thread::get_id());
        --inside_;
        changed_.notify_all();
    }
    // The caller must hold mutex_. waitForLine() calls it from its wait predicate, which runs with
    // the lock held.
    bool contains(const std::string& prefix) const {
        for (const std::string& line : lines_) {
            if (line.starts_with(prefix)) {
                return true;
            }
        }
        return false;
    }

    std::mutex mutex_;  // guards lines_, threads_; a leaf lock
    std::condition_variable changed_;
    std::vector<std::string> lines_;
    std::vector<std::thread::id> threads_;
    std::atomic<int> inside_{0};
    std::atomic<int> peak_{0};
};

// Runs the client's delivery loop on a thread of the test's own; disposes the client
// if the loop is still running when this object goes, so a failed test cannot hang.
class DeliveryThread {
  public:
    // The thread starts inside the constructor and uses `this`, so the object must stay where it
    // was made.
    explicit DeliveryThread(WebSocketClient& client)
        : client_(client), thread_([this, &client] {
              client.runDeliveryLoop();
              {
                  // The flag changes under the mutex, so a waiter cannot check it, miss the
                  // notification and then sleep. The notification comes after the unlock, which is
                  // fine since the destructor joins the thread before done_ goes.
                  std::lock_guard lock(mutex_);
                  returned_ = true;
              }
              done_.notify_all();
          }) {}
    ~DeliveryThread() {
        // A timeout of zero just looks at the flag. A client whose loop has returned is not
        // touched here, which lets a test destroy its client before this object; otherwise
        // dispose() ends the loop so that the join can finish.
        if (!returnsWithin(std::chrono::milliseconds(0))) {
            client_.dispose();
        }
        if (thread_.joinable()) {
            thread_.join();
        }
    }
    // Stays valid after the loop has returned, because the thread is joined no earlier than in the
    // destructor.
    std::thread::id id() const { return thread_.get_id(); }
    // True when the loop returned within `timeout`.
    bool returnsWithin(std::chrono::milliseconds timeout) {
        std::unique_lock lock(mutex_);
        return done_.wait_for(lock, timeout, [&] { return returned_; });
    }

  private:
    std::mutex mutex_;  // guards returned_; a leaf lock
    std::condition_variable done_;
    bool returned_ = false;
    // Not owned: the client must live at least until the loop has returned.
    WebSocketClient& client_;
    // Declared last, so the mutex, the condition variable and the flag exist before the thread can
    // use them.
    std::thread thread_;
};

using platform::testing::threadsNamed;

// Polls, since a thread may still be winding down when the delivery loop has already returned. The
// count is read before the clock, so even a timeout of zero gets one look.
bool noThreadNamedWithin(const std::string& name, std::chrono::milliseconds timeout) {
    auto deadline = std::chrono::steady_clock::now() + timeout;
    while (threadsNamed(name) > 0) {
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        std::this_thread::sleep_for(10ms);
    }
    return true;
}

// Offers a single subprotocol, the one the stub server picks in the negotiation test. Tests change
// the other options on the returned copy.
WebSocketOptions vantOptions() {
    WebSocketOptions options;
    options.subprotocols = {"vant"};
    return options;
}

// Members are built in the order declared: the server needs the identity that pki makes. The
// recorder outlives the clients in a test body, because the body's locals go before the fixture
// does.
class WebSocketClientTest : public ::testing::Test {
  protected:
    // Takes the variable out of the environment so that a value inherited by the test process
    // plays no part, then trusts the CA that signed the stub server's certificate.
    void SetUp() override {
        ::unsetenv(tls::kExtraCaFileVariable);
        tls::setExtraCaFile(pki.caFile());
    }
    // The setting outlasts a fixture object, so it is cleared here; a later test would otherwise
    // start with the CA file of a fixture that is gone.
    void TearDown() override { tls::setExtraCaFile(std::nullopt); }

    TestPki pki;
    WebSocketStubServer server{pki.serverIdentity()};
    Recorder recorder;
};

// Two names are offered, and they reach the server in the order given, as "other, vant". The
// server picks the second, so the result cannot come from simply taking the first offer.
TEST_F(WebSocketClientTest, OpensWithTheNegotiatedSubprotocol) {
    WebSocketOptions options;
    options.subprotocols = {"other", "vant"};
    WebSocketClient client(server.url("/hub?x=1", "localhost"), options, recorder.events());
    EXPECT_EQ(client.state(), State::closed);
    ASSERT_TRUE(client.open()) << client.startError();
    DeliveryThread delivery(client);
    ASSERT_TRUE(recorder.waitForLine("open"));
    EXPECT_EQ(client.state(), State::open);
    EXPECT_EQ(client.subprotocol(), "vant");
    EXPECT_EQ(server.lastOfferedSubprotocols(), "other, vant");
    EXPECT_EQ(server.lastTarget(), "/hub?x=1");
    client.dispose();
    EXPECT_TRUE(delivery.returnsWithin(5s));
}

// With default options the open event and the messages come on the thread that runs the delivery
// loop.
TEST_F(WebSocketClientTest, EchoesTextAndBinaryWithTheirKindOnTheDeliveryThread) {
    WebSocketStubOptions stubOptions;
    stubOptions.greeting = "challenge/x";
    WebSocketStubServer greeter(pki.serverIdentity(), stubOptions);
    WebSocketClient client(greeter.url(), vantOptions(), recorder.events());
    ASSERT_TRUE(client.open());
    DeliveryThread delivery(client);
    ASSERT_TRUE(recorder.waitForLine("open"));
    EXPECT_EQ(client.sendText("{user#game},{proof}"), SendResult::queued);
    // Contains zero bytes, so a payload cut at the first zero would show up as a shorter echo.
    const std::uint8_t packet[] = {0x08, 0x00, 0x10, 0x00, 0x01, 0x00, 0x00, 0x00};
    EXPECT_EQ(client.sendBinary(packet), SendResult::queued);
    // Four events are due: the open, the server's greeting and one echo for each of the two sends.
    // Waiting for the full count makes the checks by index below possible.
    ASSERT_TRUE(recorder.waitFor(4));
    std::vector<std::string> lines = recorder.lines();
    EXPECT_EQ(lines[0], "open");
    EXPECT_EQ(lines[1], "text:challenge/x");
    EXPECT_EQ(lines[2], "text:{user#game},{proof}");
    EXPECT_EQ(lines[3], "binary:" + std::string(std::begin(packet), std::end(packet)));
    for (std::thread::id id : recorder.threadOf()) {
        EXPECT_EQ(id, delivery.id());
    }
    auto received = greeter.received();
    ASSERT_EQ(received.size(), 2u);
    EXPECT_TRUE(received[0].isText);
    EXPECT_FALSE(received[1].isText);
    client.dispose();
}

// Sends from several threads may interleave as whole messages, but one message must not be mixed
// into another, and the messages of one sender must keep their order.
TEST_F(WebSocketClientTest, SendsFromManyThreadsArriveWholeAndInEachSendersOrder) {
    WebSocketClient client(server.url(), vantOptions(), recorder.events());
    ASSERT_TRUE(client.open());
    DeliveryThread delivery(client);
    ASSERT_TRUE(recorder.waitForLine("open"));

    constexpr int kThreads = 4;
    // Forty messages per thread make (t * 40 + i) % 40 equal to i, so body lengths run from 1000
    // for i = 0 to 1000 + 997 * 39 = 39883 for i = 39. The fill letter belongs to the thread, 'c'
    // for t = 2, so bytes from another sender would stand out.
    constexpr int kPerThread = 40;
    std::vector<std::thread> senders;
    std::atomic<int> refused{0};
    for (int t = 0; t < kThreads; ++t) {
        senders.emplace_back([&, t] {
            for (int i = 0; i < kPerThread; ++i) {
                // Large enough to need several socket writes each.
                std::string body(1000 + 997 * ((t * kPerThread + i) % 40),
                                 static_cast<char>('a' + t));
                std::string message = std::to_string(t) + ":" + std::to_string(i) + ":" + body;
                // Even messages go as text and odd ones as binary, so the order is checked across
                // both ways of sending.
                SendResult result = i % 2 == 0
                                        ? client.sendText(message)
                                        : client.sendBinary(std::span(
                                              reinterpret_cast<const std::uint8_t*>(message.data()),
                                              message.size()));
                refused += result == SendResult::queued ? 0 : 1;
            }
        });
    }
    for (std::thread& sender : senders) {
        sender.join();
    }
    EXPECT_EQ(refused.load(), 0);
    ASSERT_TRUE(server.waitForReceived(kThreads * kPerThread, 20s));
    // Holds the index expected next from each sender. Messages "2:0:..." and "2:1:..." take
    // nextOf[2] from 0 to 2, whatever arrives between them; a lost, repeated or swapped message
    // breaks the match.
    std::vector<int> nextOf(kThreads, 0);
    for (const auto& message : server.received()) {
        // The first two colons end the thread number and the index. The body is one repeated
        // letter, so it adds no colon of its own.
        std::size_t first = message.data.find(':');
        std::size_t second = message.data.find(':', first + 1);
        ASSERT_NE(second, std::string::npos);
        int t = std::stoi(message.data.substr(0, first));
        int i = std::stoi(message.data.substr(first + 1, second - first - 1));
        std::string body = message.data.substr(second + 1);
        EXPECT_EQ(i, nextOf[t]++) << "thread " << t << " out of order";
        EXPECT_EQ(message.isText, i % 2 == 0);
        EXPECT_EQ(body,
                  std::string(1000 + 997 * ((t * kPerThread + i) % 40), static_cast<char>('a' + t)))
            << "message " << t << ":" << i << " was not sent whole";
    }
    // One open event and 160 echoes. The peak is read after these have come, so it covers the
    // whole exchange.
    ASSERT_TRUE(recorder.waitFor(1 + kThreads * kPerThread, 20s));
    EXPECT_EQ(recorder.concurrentPeak(), 1);
    client.dispose();
}

// The stub takes this text as an order to close with that code and does not echo it, so exactly
// two lines are expected. The I/O thread must end without a call to dispose().
TEST_F(WebSocketClientTest, ServerCloseIsReportedWithItsCodeAndEndsTheLoop) {
    WebSocketClient client(server.url(), vantOptions(), recorder.events());
    ASSERT_TRUE(client.open());
    DeliveryThread delivery(client);
    ASSERT_TRUE(recorder.waitForLine("open"));
    client.sendText("close:4001");
    ASSERT_TRUE(delivery.returnsWithin(10s));
    EXPECT_EQ(recorder.lines(), (std::vector<std::string>{"open", "close:4001"}));
    EXPECT_EQ(client.state(), State::closed);
    EXPECT_EQ(client.sendText("late"), SendResult::notOpen);
    EXPECT_TRUE(noThreadNamedWithin("ws-io", 5s));
}

// close() follows the send at once, so the message may still be queued; it must reach the server
// ahead of the close frame. Whether its echo is recorded before the close is left open, so just
// the last line is checked.
TEST_F(WebSocketClientTest, ClientCloseSendsItsCodeAfterTheQueuedMessages) {
    WebSocketClient client(server.url(), vantOptions(), recorder.events());
    ASSERT_TRUE(client.open());
    DeliveryThread delivery(client);
    ASSERT_TRUE(recorder.waitForLine("open"));
    client.sendText("last words");
    client.close(1000);
    ASSERT_TRUE(delivery.returnsWithin(10s));
    ASSERT_TRUE(server.waitForClientClose(5s));
    EXPECT_EQ(server.clientCloseCodes(), (std::vector<int>{1000}));
    ASSERT_EQ(server.received().size(), 1u);
    EXPECT_EQ(server.received()[0].data, "last words");
    std::vector<std::string> lines = recorder.lines();
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back(), "close:1000");
}

TEST_F(WebSocketClientTest, ConnectionRefusedIsReportedAsErrorThenClose) {
    std::uint16_t closedPort;
    {
        // Port 0 lets the system choose a free port. The acceptor is closed at the end of this
        // block, so nothing listens there when the client connects.
        boost::asio::io_context io;
        boost::asio::ip::tcp::acceptor probe(io, {boost::asio::ip::make_address("127.0.0.1"), 0});
        closedPort = probe.local_endpoint().port();
    }
    WebSocketClient client("wss://127.0.0.1:" + std::to_string(closedPort) + "/", vantOptions(),
                           recorder.events());
    ASSERT_TRUE(client.open());
    DeliveryThread delivery(client);
    ASSERT_TRUE(delivery.returnsWithin(10s));
    std::vector<std::string> lines = recorder.lines();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_TRUE(lines[0].starts_with("error:connect: ")) << lines[0];
    // 1006 is the code RFC 6455 reserves for a connection that ended without a close frame; it is
    // reported locally and not sent on the wire.
    EXPECT_EQ(lines[1], "close:1006");
    EXPECT_EQ(client.state(), State::closed);
}

// The stranger has a CA of its own while the client still trusts the fixture's, so the chain check
// fails. No upgrade is accepted, which shows that the refusal comes before the WebSocket
// handshake.
TEST_F(WebSocketClientTest, AServerOfAnUnknownCaIsRefused) {
    TestPki stranger;
    WebSocketStubServer impostor(stranger.serverIdentity());
    WebSocketClient client(impostor.url(), vantOptions(), recorder.events());
    ASSERT_TRUE(client.open());
    DeliveryThread delivery(client);
    ASSERT_TRUE(delivery.returnsWithin(10s));
    std::vector<std::string> lines = recorder.lines();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_TRUE(lines[0].starts_with("error:TLS handshake: ")) << lines[0];
    EXPECT_NE(lines[0].find("certificate verify failed"), std::string::npos) << lines[0];
    EXPECT_EQ(impostor.upgradesAccepted(), 0);
}

TEST_F(WebSocketClientTest, ACertificateForAnotherHostIsRefused) {
    TestPki elsewhere({"other.test"});
    // Trusting this CA makes the chain valid, so the host name is left as the reason for the
    // refusal: the certificate is for other.test and the client connects to another host.
    tls::setExtraCaFile(elsewhere.caFile());
    WebSocketStubServer misnamed(elsewhere.serverIdentity());
    WebSocketClient client(misnamed.url(), vantOptions(), recorder.events());
    ASSERT_TRUE(client.open());
    DeliveryThread delivery(client);
    ASSERT_TRUE(delivery.returnsWithin(10s));
    ASSERT_FALSE(recorder.lines().empty());
    EXPECT_TRUE(recorder.lines()[0].starts_with("error:TLS handshake: ")) << recorder.lines()[0];
    EXPECT_EQ(misnamed.upgradesAccepted(), 0);
}

// The server answers with a subprotocol the client did not offer, and RFC 6455 has the client fail
// the connection then. The two lines are an error and a close, so no open event was given.
TEST_F(WebSocketClientTest, ASubprotocolThatWasNotOfferedFailsTheOpen) {
    WebSocketStubOptions stubOptions;
    stubOptions.forcedSubprotocol = "intruder";
    WebSocketStubServer odd(pki.serverIdentity(), stubOptions);
    WebSocketClient client(odd.url(), vantOptions(), recorder.events());
    ASSERT_TRUE(client.open());
    DeliveryThread delivery(client);
    ASSERT_TRUE(delivery.returnsWithin(10s));
    std::vector<std::string> lines = recorder.lines();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_NE(lines[0].find("intruder"), std::string::npos) << lines[0];
    EXPECT_EQ(lines[1], "close:1006");
}

// The limit includes its own value and applies to incoming messages: the echo of 100 bytes is
// delivered, while 101 bytes go out but fail when the echo is read. The four lines are open, text,
// error and close; the close code is left unchecked.
TEST_F(WebSocketClientTest, AnIncomingMessageOverTheLimitFailsTheSocket) {
    WebSocketOptions options = vantOptions();
    options.maxMessageBytes = 100;
    WebSocketClient client(server.url(), options, recorder.events());
    ASSERT_TRUE(client.open());
    DeliveryThread delivery(client);
    ASSERT_TRUE(recorder.waitForLine("open"));
    client.sendText(std::string(100, 'k'));  // echoed: at the limit
    ASSERT_TRUE(recorder.waitForLine("text:"));
    client.sendText(std::string(101, 'x'));  // echoed: over it
    ASSERT_TRUE(delivery.returnsWithin(10s));
    std::vector<std::string> lines = recorder.lines();
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[1], "text:" + std::string(100, 'k'));
    EXPECT_TRUE(lines[2].starts_with("error:read: ")) << lines[2];
    EXPECT_TRUE(lines[3].starts_with("close:")) << lines[3];
    EXPECT_EQ(client.state(), State::closed);
}

TEST_F(WebSocketClientTest, DisposeWhileConnectingLeavesNoThreadAndNoEvent) {
    // Accepts the TCP connection and never answers the TLS handshake.
    boost::asio::io_context io;
    // No accept call is needed: the kernel completes the connection from the listen backlog, so
    // the client gets past the TCP connect and waits in the TLS handshake.
    boost::asio::ip::tcp::acceptor silent(io, {boost::asio::ip::make_address("127.0.0.1"), 0});
    auto client = std::make_unique<WebSocketClient>(
        "wss://127.0.0.1:" + std::to_string(silent.local_endpoint().port()) + "/", vantOptions(),
        recorder.events());
    ASSERT_TRUE(client->open());
    DeliveryThread delivery(*client);
    // Gives the client time to reach the handshake, so that dispose() has to interrupt a wait
    // already under way.
    std::this_thread::sleep_for(100ms);
    EXPECT_EQ(client->state(), State::connecting);
    EXPECT_EQ(platform::testing::threadsNamedSettled("ws-io", 1), 1);
    client->dispose();
    EXPECT_TRUE(delivery.returnsWithin(5s));
    EXPECT_EQ(platform::testing::threadsNamedSettled("ws-io", 0), 0);
    EXPECT_TRUE(client->isDisposed());
    EXPECT_EQ(client->state(), State::closed);
    EXPECT_EQ(client->sendText("x"), SendResult::notOpen);
    // The client goes before `delivery` does. This relies on the loop having returned, since the
    // DeliveryThread destructor then leaves its client alone.
    client.reset();
    // Disposing gives no event at all, not even a close, unlike close() on a socket that is still
    // connecting.
    EXPECT_TRUE(recorder.lines().empty());
}

// close() during the handshake ends the loop with a close event of 1006 and no error line, as the
// caller asked for the end itself.
TEST_F(WebSocketClientTest, CloseBeforeOpenEndsWithAbnormalClose) {
    boost::asio::io_context io;
    boost::asio::ip::tcp::acceptor silent(io, {boost::asio::ip::make_address("127.0.0.1"), 0});
    WebSocketClient client("wss://127.0.0.1:" + std::to_string(silent.local_endpoint().port()),
                           vantOptions(), recorder.events());
    ASSERT_TRUE(client.open());
    DeliveryThread delivery(client);
    std::this_thread::sleep_for(50ms);
    client.close();
    ASSERT_TRUE(delivery.returnsWithin(5s));
    EXPECT_EQ(recorder.lines(), (std::vector<std::string>{"close:1006"}));
}

// Completes TLS, reads the start of the upgrade request, then drops the TCP connection.
class UpgradeCutter {
  public:
    // The acceptor listens before the thread starts, so url() is usable at once and a client that
    // connects early waits in the backlog.
    explicit UpgradeCutter(const tls::CertificateAndKey& identity)
        : context_(tls::makeServerContext(identity)),
          acceptor_(io_, {boost::asio::ip::make_address("127.0.0.1"), 0}),
          thread_([this] { serve(); }) {}
    // Waits for serve(), which returns when its chain of handlers has run out or its time limit is
    // reached.
    ~UpgradeCutter() { thread_.join(); }
    std::string url() const {
        return "wss://127.0.0.1:" + std::to_string(acceptor_.local_endpoint().port()) + "/";
    }

  private:
    // One chain of handlers: accept, TLS handshake, one read, cut. A failed step starts no further
    // one, so the io_context runs out of work and run_for() returns early.
    void serve() {
        acceptor_.async_accept([this](boost::system::error_code error, tcp::socket socket) {
            if (error) {
                return;
            }
            // Kept in a member because the handshake and the read go on after this handler has
            // returned.
            stream_.emplace(std::move(socket), context_);
            stream_->async_handshake(boost::asio::ssl::stream_base::server,
                                     [this](boost::system::error_code tlsError) {
                                         if (!tlsError) {
                                             readThenCut();
                                         }
                                     });
        });
        io_.run_for(10s);  // bounded should the client never come
    }
    void readThenCut() {
        stream_->async_read_some(boost::asio::buffer(request_),
                                 [this](boost::system::error_code, std::size_t) {
                                     boost::system::error_code ignored;
                                     // Closes the TCP socket under the TLS stream, so no TLS
                                     // shutdown message is sent and the client sees the connection
                                     // break off in the middle of the upgrade.
                                     stream_->next_layer().close(ignored);
                                 });
    }

    using tcp = boost::asio::ip::tcp;
    boost::asio::io_context io_;
    boost::asio::ssl::context context_;
    tcp::acceptor acceptor_;
    std::optional<boost::asio::ssl::stream<tcp::socket>> stream_;
    // One read into this small buffer is enough to know that the client has begun its request; the
    // content is not looked at.
    std::array<char, 16> request_{};
    std::thread thread_;
};

// With a step timeout of 60 s, a loop that returns within 10 s must have been ended by the cut and
// not by the timer.
TEST_F(WebSocketClientTest, AnUpgradeCutByThePeerIsReleasedPromptly) {
    UpgradeCutter cutter(pki.serverIdentity());
    WebSocketOptions options = vantOptions();
    options.connectStepTimeout = 60s;  // far beyond the bound below
    auto client = std::make_unique<WebSocketClient>(cutter.url(), options, recorder.events());
    ASSERT_TRUE(client->open());
    DeliveryThread delivery(*client);
    ASSERT_TRUE(delivery.returnsWithin(10s));
    std::vector<std::string> lines = recorder.lines();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_TRUE(lines[0].starts_with("error:WebSocket upgrade: ")) << lines[0];
    EXPECT_EQ(lines[1], "close:1006");
    // Times the release alone. If dispose() or the destructor waited for the 60 s step timer, the
    // bound of 5 s would be broken.
    const auto started = std::chrono::steady_clock::now();
    client->dispose();
    client.reset();
    EXPECT_LT(std::chrono::steady_clock::now() - started, 5s);
    EXPECT_TRUE(noThreadNamedWithin("ws-io", 1s));
}

// Relays one connection between the client and a server byte for byte; once armed, the
// next bytes the server sends are let through only up to a count, then both sides are
// cut: the client holds part of a TLS record, or a whole one and nothing after it.
class RecordCutter {
  public:
    explicit RecordCutter(std::uint16_t serverPort)
        : acceptor_(io_, {boost::asio::ip::make_address("127.0.0.1"), 0}),
          serverPort_(serverPort),
          thread_([this] { relay(); }) {}
    // The relay looks at the flag between short waits, 5 ms while accepting and up to 20 ms while
    // polling, so the join does not take long.
    ~RecordCutter() {
        stopping_ = true;
        thread_.join();
    }
    std::string url() const {
        return "wss://127.0.0.1:" + std::to_string(acceptor_.local_endpoint().port()) + "/";
    }
    // From now on at most `bytes` more bytes reach the client from the server.
    void cutServerAfter(long bytes) { budget_ = bytes; }
    // Turns true when the byte budget is used up, and stays false when the connection ends for
    // another reason first.
    bool cut() const { return cut_; }

  private:
    using tcp = boost::asio::ip::tcp;

    void relay() {
        boost::system::error_code error;
        // A blocking accept could not notice stopping_ or the deadline. Here a failed accept,
        // which includes "no connection yet", is tried again after a short sleep.
        acceptor_.non_blocking(true);
        tcp::socket client(io_);
        const auto deadline = std::chrono::steady_clock::now() + 10s;
        for (;;) {
            acceptor_.accept(client, error);
            if (!error) {
                break;
            }
            if (stopping_ || std::chrono::steady_clock::now() > deadline) {
                return;
            }
            std::this_thread::sleep_for(5ms);
        }
        tcp::socket server(io_);
        server.connect({boost::asio::ip::make_address("127.0.0.1"), serverPort_}, error);
        if (error) {
            return;
        }
        std::array<char, 16384> buffer{};
        while (!stopping_ && !cut_) {
            pollfd fds[2] = {{client.native_handle(), POLLIN, 0},
                             {server.native_handle(), POLLIN, 0}};
            // The timeout of 20 ms bounds how long a change of stopping_ goes unnoticed. A timeout
            // or an error from poll() leads back to the loop condition.
            if (::poll(fds, 2, 20) <= 0) {
                continue;
            }
            // The server's side goes first when both are ready; the client's bytes stay in the
            // socket and poll() reports them again. A hangup or an error also sets revents, and
            // recv() then returns 0 or less, which ends the relay.
            const int from = (fds[1].revents != 0) ? 1 : 0;
            const int to = 1 - from;
            const ssize_t n = ::recv(fds[from].fd, buffer.data(), buffer.size(), 0);
            if (n <= 0) {
                break;
            }
            std::size_t size = static_cast<std::size_t>(n);
            // Counts just the bytes from the server, and just once armed. With a budget of 20 and
            // 60 bytes read, size becomes 20, the budget 0 and cut_ true; those 20 bytes are still
            // sent below before the loop ends. With a budget of 0, the server's next bytes set
            // cut_ and none are passed on.
            if (from == 1 && budget_ >= 0) {
                size = std::min(size, static_cast<std::size_t>(budget_.load()));
                budget_ -= static_cast<long>(size);
                cut_ = budget_ == 0;
            }
            // A size of 0 is skipped, since there is nothing to send. MSG_NOSIGNAL turns a write
            // to a closed peer into an error return; a SIGPIPE would end the whole test process.
            if (size > 0 && ::send(fds[to].fd, buffer.data(), size, MSG_NOSIGNAL) <= 0) {
                break;
            }
        }
        ::shutdown(client.native_handle(), SHUT_RDWR);
        ::shutdown(server.native_handle(), SHUT_RDWR);
    }

    boost::asio::io_context io_;
    tcp::acceptor acceptor_;
    const std::uint16_t serverPort_;
    // Set by the test thread and counted down by the relay thread. A negative value means no
    // limit, which lets the handshakes through untouched.
    std::atomic<long> budget_{-1};
    std::atomic<bool> cut_{false};
    std::atomic<bool> stopping_{false};
    std::thread thread_;
};

// An open socket whose incoming stream ends inside a TLS record (or between two) must
// fail with a read error, then close: a swallowed truncation would leave the socket
// looking open while nothing can arrive any more.
TEST_F(WebSocketClientTest, AStreamCutInsideAnIncomingRecordIsAnErrorThenClose) {
    // 0: nothing of the echo's record; 5: just its record header; 20: part of its body.
    for (const long kept : {0L, 5L, 20L}) {
        // A recorder for each round, so the count of three lines starts from zero.
        Recorder events;
        RecordCutter cutter(server.port());
        WebSocketClient client(cutter.url(), vantOptions(), events.events());
        ASSERT_TRUE(client.open());
        DeliveryThread delivery(client);
        ASSERT_TRUE(events.waitForLine("open")) << kept;
        // Armed after the open event, so the TLS handshake and the upgrade have passed whole and
        // the budget falls on the echo.
        cutter.cutServerAfter(kept);
        ASSERT_EQ(client.sendText("the echo of this is cut"), SendResult::queued);
        ASSERT_TRUE(delivery.returnsWithin(10s)) << "kept " << kept;
        // Shows that the relay made the cut, so the read error is not the result of some other
        // failure.
        EXPECT_TRUE(cutter.cut());
        const std::vector<std::string> lines = events.lines();
        ASSERT_EQ(lines.size(), 3u) << kept;
        EXPECT_EQ(lines[0], "open");
        EXPECT_TRUE(lines[1].starts_with("error:read: ")) << lines[1];
        EXPECT_EQ(lines[2], "close:1006");
        EXPECT_EQ(client.state(), State::closed);
        EXPECT_EQ(client.sendText("late"), SendResult::notOpen);
    }
}

// These refusals come from open() itself: it returns false, startError() names the cause and no
// event is given. The clients share one recorder, so the final check for a single "open" line
// covers the refused ones too.
TEST_F(WebSocketClientTest, OpenRefusesBadUrlsAndASecondOpenWithoutEvents) {
    WebSocketClient plain("ws://127.0.0.1:1/", vantOptions(), recorder.events());
    EXPECT_FALSE(plain.open());
    EXPECT_NE(plain.startError().find("wss://"), std::string::npos);

    WebSocketOptions injecting = vantOptions();
    // The line break in the value would start a second header in the upgrade request, so the open
    // is refused with the name of the offending header.
    injecting.extraHeaders = {{"X-Tag", "a\r\nX-Injected: 1"}};
    WebSocketClient splitter(server.url(), injecting, recorder.events());
    EXPECT_FALSE(splitter.open());
    EXPECT_NE(splitter.startError().find("X-Tag"), std::string::npos);

    // The CA file is read when a client opens, so a missing file shows up there. The valid file is
    // put back below for the client that has to connect.
    tls::setExtraCaFile(pki.directory() / "missing-ca.crt");
    WebSocketClient untrusting(server.url(), vantOptions(), recorder.events());
    EXPECT_FALSE(untrusting.open());
    EXPECT_NE(untrusting.startError().find("missing-ca.crt"), std::string::npos);
    tls::setExtraCaFile(pki.caFile());

    WebSocketClient once(server.url(), vantOptions(), recorder.events());
    ASSERT_TRUE(once.open());
    // The second call is refused without harm to the first, which goes on to open normally.
    EXPECT_FALSE(once.open());
    DeliveryThread delivery(once);
    ASSERT_TRUE(recorder.waitForLine("open"));
    once.dispose();
    EXPECT_TRUE(delivery.returnsWithin(5s));
    EXPECT_EQ(recorder.lines(), (std::vector<std::string>{"open"}));
}

// With this option the open and close events come on the I/O thread while messages stay on the
// delivery thread, so the open handler can be the one to start the delivery loop.
TEST_F(WebSocketClientTest, ConnectionEventsOnTheIoThreadLetOpenStartTheDeliveryThread) {
    WebSocketOptions options = vantOptions();
    options.connectionEvents = ConnectionEventThread::ioThread;
    std::unique_ptr<DeliveryThread> delivery;
    std::mutex deliveryMutex;  // guards delivery; a leaf lock
    // The handlers are made before the client exists, so they reach it through this pointer. It is
    // set before open(), so it is no longer null when an event comes.
    std::atomic<WebSocketClient*> self{nullptr};
    std::thread::id openThread;
    WebSocketEvents events = recorder.events();
    auto recordOpen = events.onOpen;
    events.onOpen = [&] {
        // Written before recordOpen(), whose lock and the test's later wait on the recorder make
        // the value visible to the test thread.
        openThread = std::this_thread::get_id();
        recordOpen();
        // The "open" line is recorded before `delivery` is set, so the test may already be running
        // on; the mutex keeps its later look at the pointer from racing with this assignment.
        std::lock_guard lock(deliveryMutex);
        delivery = std::make_unique<DeliveryThread>(*self.load());
    };
    WebSocketClient client(server.url(), options, events);
    self = &client;
    ASSERT_TRUE(client.open());
    ASSERT_TRUE(recorder.waitForLine("open"));
    client.sendText("hello");
    ASSERT_TRUE(recorder.waitForLine("text:hello"));
    client.sendText("close:4000");
    ASSERT_TRUE(recorder.waitForLine("close:4000"));
    std::lock_guard lock(deliveryMutex);
    ASSERT_TRUE(delivery);
    EXPECT_TRUE(delivery->returnsWithin(5s));
    std::vector<std::thread::id> threads = recorder.threadOf();
    ASSERT_EQ(threads.size(), 3u);
    EXPECT_EQ(threads[0], openThread);
    EXPECT_EQ(threads[1], delivery->id());
    EXPECT_EQ(threads[2], openThread);  // close came on the I/O thread too
    EXPECT_NE(openThread, delivery->id());
    // `delivery` is declared before the client and would be destroyed after it. Resetting it here
    // joins the thread while the client still exists.
    delivery.reset();
}

// Neither a send nor a received message waits for the I/O thread: the sender writes,
// the delivery loop reads. Here the I/O thread is held inside the open event.
TEST_F(WebSocketClientTest, ASendAndItsEchoGoThroughWhileTheIoThreadIsHeldInAnEvent) {
    WebSocketOptions options = vantOptions();
    options.connectionEvents = ConnectionEventThread::ioThread;
    std::unique_ptr<DeliveryThread> delivery;
    std::atomic<WebSocketClient*> self{nullptr};
    std::atomic<bool> echoSeenWhileHeld{false};
    WebSocketEvents events = recorder.events();
    auto recordOpen = events.onOpen;
    events.onOpen = [&] {
        // Started before the open is recorded, because this handler then stays in its wait: the
        // echo can arrive only if the delivery loop is already running.
        delivery = std::make_unique<DeliveryThread>(*self.load());
        recordOpen();
        // Holds the I/O thread for up to 5 s. The result is true only if the send and its echo got
        // through during that time; a wait that ran out leaves it false.
        echoSeenWhileHeld = recorder.waitForLine("text:hello", 5s);
    };
    WebSocketClient client(server.url(), options, events);
    self = &client;
    ASSERT_TRUE(client.open());
    ASSERT_TRUE(recorder.waitForLine("open"));
    EXPECT_EQ(client.sendText("hello"), SendResult::queued);
    EXPECT_TRUE(server.waitForReceived(1, 5s));
    ASSERT_TRUE(recorder.waitForLine("text:hello"));
    client.dispose();
    EXPECT_TRUE(echoSeenWhileHeld.load());
    // Joins the delivery thread before the client, declared later, is destroyed.
    delivery.reset();
}

// The delivery loop runs the socket while it waits for messages; a handler that takes
// long must hold up neither the sends behind the one in flight nor dispose().
TEST_F(WebSocketClientTest, AHandlerThatTakesLongHoldsUpNeitherSendsNorDispose) {
    std::mutex handlerMutex;  // guards released; a leaf lock
    std::condition_variable handlerReleased;
    bool released = false;
    std::atomic<bool> insideHandler{false};
    WebSocketEvents events = recorder.events();
    auto recordMessage = events.onMessage;
    // Records the message first, so that the test can wait for its line, and then stays inside the
    // callback until released. The wait is bounded, so a failed test still comes to an end.
    events.onMessage = [&](Message message) {
        recordMessage(std::move(message));
        insideHandler = true;
        std::unique_lock lock(handlerMutex);
        handlerReleased.wait_for(lock, 10s, [&] { return released; });
        insideHandler = false;
    };
    auto release = [&] {
        {
            std::lock_guard lock(handlerMutex);
            released = true;
        }
        handlerReleased.notify_all();
    };
    WebSocketClient client(server.url(), vantOptions(), events);
    ASSERT_TRUE(client.open());
    DeliveryThread delivery(client);
    ASSERT_TRUE(recorder.waitForLine("open"));
    client.sendText("first");
    ASSERT_TRUE(recorder.waitForLine("text:first"));
    for (const char* text : {"two", "three", "four"}) {
        EXPECT_EQ(client.sendText(text), SendResult::queued);
    }
    // Four messages: "first" and the three sent while the handler was holding the delivery thread.
    // They reach the server without that thread's help.
    EXPECT_TRUE(server.waitForReceived(4, 5s));
    EXPECT_TRUE(insideHandler.load());
    // Called while the handler is still waiting; the check that follows shows that it returned
    // before the handler did.
    client.dispose();
    EXPECT_TRUE(insideHandler.load()) << "dispose waited for the handler";
    release();
    EXPECT_TRUE(delivery.returnsWithin(5s));
    // The three later echoes are not delivered once the client is disposed, and no close event
    // follows either.
    EXPECT_EQ(recorder.lines(), (std::vector<std::string>{"open", "text:first"}));
}

// dispose() runs here on the delivery thread, inside the loop it has to end, so it must not wait
// for that loop to return.
TEST_F(WebSocketClientTest, DisposeFromInsideAnEventEndsTheLoop) {
    WebSocketClient* target = nullptr;
    WebSocketEvents events = recorder.events();
    auto recordMessage = events.onMessage;
    events.onMessage = [&](Message message) {
        recordMessage(std::move(message));
        target->dispose();
    };
    WebSocketClient client(server.url(), vantOptions(), events);
    // Set before the delivery thread starts, so a plain pointer is enough: the start of the thread
    // makes the value visible to it.
    target = &client;
    ASSERT_TRUE(client.open());
    DeliveryThread delivery(client);
    ASSERT_TRUE(recorder.waitForLine("open"));
    client.sendText("one");
    client.sendText("two");
    ASSERT_TRUE(delivery.returnsWithin(5s));
    // Both texts were sent, but nothing is delivered after the handler for the first echo has
    // disposed the client, and there is no close event.
    EXPECT_EQ(recorder.lines(), (std::vector<std::string>{"open", "text:one"}));
    EXPECT_TRUE(noThreadNamedWithin("ws-io", 5s));
}

TEST_F(WebSocketClientTest, TheTlsFactoryMakesAWorkingSocket) {
    std::unique_ptr<WebSocket> socket =
        tlsWebSocketFactory()(server.url(), vantOptions(), recorder.events());
    ASSERT_TRUE(socket->open()) << socket->startError();
    // A plain thread, because DeliveryThread takes a WebSocketClient and the factory returns the
    // WebSocket interface.
    std::thread delivery([&] { socket->runDeliveryLoop(); });
    EXPECT_TRUE(recorder.waitForLine("open"));  // no ASSERT: the thread must be joined
    EXPECT_EQ(socket->subprotocol(), "vant");
    EXPECT_EQ(socket->sendText("via the interface"), SendResult::queued);
    EXPECT_TRUE(recorder.waitForLine("text:via the interface"));
    // Ends the delivery loop, without which the join below would not return.
    socket->dispose();
    delivery.join();
}

}  // namespace
}  // namespace platform::net::websocket
