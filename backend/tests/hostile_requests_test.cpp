// Requests that cannot be served as sent get their status before the close, and peers
// that stall are cut at the deadline of the step they stall in.

#include <gtest/gtest.h>

#include <thread>

#include "backend/tests/https_client.h"
#include "backend/tests/raw_tls_client.h"
#include "backend/tests/test_server.h"
#include "platform/log/log.h"

namespace cloudd::testing {
namespace {

using namespace std::chrono_literals;

constexpr const char* kLocator = "/vantdevelopers/001-getvant3";
constexpr const char* kItems = "/gameservice/031-getplayeritemstatus";

// The caller ends every header line with CRLF itself; this adds just the blank line that closes
// the head. No Content-Length is filled in, so a case decides freely what it declares and what it
// really sends as `body`.
std::string post(const std::string& headers, const std::string& body = {}) {
    return std::string("POST ") + kItems + " HTTP/1.1\r\nHost: 127.0.0.1\r\n" + headers + "\r\n" +
           body;
}

TEST(HostileRequests, EachGetsItsStatusAndTheConnectionCloses) {
    TestServer server;
    // A well-formed chunked body of 0x10001 = 65537 bytes, one more than 64 KiB, with its closing
    // zero chunk. Nothing but the size is wrong with it, so a 413 cannot come from bad framing.
    const std::string bigChunk = "10001\r\n" + std::string(0x10001, 'a') + "\r\n0\r\n\r\n";
    // Each row is a trace name, the raw bytes to send and the status expected. The two rows that
    // expect 200 ask for "Connection: close", since a served connection may otherwise stay open;
    // the refused rows do not ask, so there the close is the server's own decision.
    const struct {
        const char* name;
        std::string request;
        int status;
    } cases[] = {
        {"a plain request",
         std::string("GET ") + kLocator +
             " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n",
         200},
        {"a body of exactly 64 KiB",
         post("Content-Length: 65536\r\nConnection: close\r\n", std::string(65536, 'a')), 200},
        {"obsolete line folding", post("X-Note: one\r\n two\r\nContent-Length: 0\r\n"), 400},
        {"folding with a tab", post("X-Note: one\r\n\ttwo\r\nContent-Length: 0\r\n"), 400},
        {"a transfer coding other than chunked", post("Transfer-Encoding: gzip\r\n", "abc"), 400},
        {"chunked, then another coding", post("Transfer-Encoding: chunked, gzip\r\n"), 400},
        {"chunked twice", post("Transfer-Encoding: chunked, chunked\r\n", "0\r\n\r\n"), 400},
        {"gzip under chunked", post("Transfer-Encoding: gzip, chunked\r\n", "0\r\n\r\n"), 501},
        {"two fields, gzip then chunked",
         post("Transfer-Encoding: gzip\r\nTransfer-Encoding: chunked\r\n", "0\r\n\r\n"), 501},
        {"both a length and chunked",
         post("Transfer-Encoding: chunked\r\nContent-Length: 5\r\n", "0\r\n\r\n"), 400},
        {"two different lengths", post("Content-Length: 1\r\nContent-Length: 2\r\n", "ab"), 400},
        {"a length that is no number", post("Content-Length: 1x\r\n", "a"), 400},
        {"a length over 64 KiB", post("Content-Length: 65537\r\n"), 413},
        {"a chunked body over 64 KiB", post("Transfer-Encoding: chunked\r\n", bigChunk), 413},
        {"a malformed chunk", post("Transfer-Encoding: chunked\r\n", "zz\r\nab\r\n0\r\n\r\n"), 400},
        {"a head over 8 KiB",
         std::string("GET ") + kLocator + "?pad=" + std::string(9000, 'a') +
             " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n",
         431},
        {"many header fields",
         std::string("GET ") + kLocator + " HTTP/1.1\r\n" +
             [] {
                 std::string fields;
                 // The lines are 13 to 15 bytes long and add up to 10*13 + 90*14 + 600*15 = 10390
                 // bytes. The head thus passes 8 KiB through the number of its fields, with no
                 // long line in it.
                 for (int i = 0; i < 700; ++i)
                     fields += "X-F" + std::to_string(i) + ": value\r\n";
                 return fields;
             }() +
             "\r\n",
         431},
        {"a request line without a target", "GET\r\nHost: 127.0.0.1\r\n\r\n", 400},
        {"a field without a colon", post("NoColonHere\r\nContent-Length: 0\r\n"), 400},
    };
    // All cases share one server but each gets a fresh connection, because the one before was
    // closed. This also shows that a refusal leaves the server able to serve the next client.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        RawTlsClient client(server->port());
        // A failed ASSERT returns from the whole test, so the remaining rows are not run; the
        // EXPECTs below let the loop go on.
        ASSERT_TRUE(client.handshake(server->caFile())) << client.error();
        client.send(c.request);  // may fail part-way once the server refuses
        const std::string response = client.readAll();
        EXPECT_EQ(statusOf(response), c.status) << response.substr(0, 200);
        // The connection ends: readAll read up to the close, not up to its time-out.
        EXPECT_TRUE(client.waitForClose().has_value());
    }
}

TEST(HostileRequests, ARefusalGivesItsReasonAndNothingElseOfTheRequest) {
    TestServer server;
    RawTlsClient client(server->port());
    ASSERT_TRUE(client.handshake(server->caFile()));
    // The head declares 1000000 bytes, far over 65536, and no body follows. The refusal therefore
    // has to come from the head alone, without waiting for the body. The second field plants a
    // marker to look for in the answer.
    client.send(post("Content-Length: 1000000\r\nX-Secret: password=hunter2\r\n"));
    const std::string response = client.readAll();
    EXPECT_EQ(statusOf(response), 413);
    EXPECT_NE(response.find("Connection: close"), std::string::npos) << response;
    EXPECT_NE(response.find("request body too large"), std::string::npos) << response;
    // The reason is the server's own text; none of the request's field values may be echoed in it.
    EXPECT_EQ(response.find("hunter2"), std::string::npos) << response;
}

TEST(SlowClients, EachStepHasItsDeadline) {
    // Deadlines that a real handshake meets on a slow machine (a sanitizer build on two
    // busy cores takes a few hundred milliseconds for one), far below the idle time-out.
    TestServer server([](server::ServerOptions& o) {
        // The three limits lie far enough apart to tell which one cut a client: 1 s and 1.2 s are
        // well under the 4 s that the checks allow, and the 10 s idle limit is well over it.
        o.handshakeTimeout = 1s;
        o.requestTimeout = 1200ms;
        o.idleTimeout = 10s;
    });
    {
        SCOPED_TRACE("no handshake at all");
        // No TLS byte is sent on this connection, so the handshake deadline is the one that has to
        // end it.
        RawTlsClient silent(server->port(), "127.0.0.1", 6s);
        const auto closedAfter = silent.waitForClose();
        ASSERT_TRUE(closedAfter.has_value());
        EXPECT_LT(*closedAfter, 4s);
    }
    {
        SCOPED_TRACE("half a ClientHello");
        RawTlsClient partial(server->port(), "127.0.0.1", 6s);
        // The length 11 is given because the bytes contain zeros: built from the bare literal, the
        // string would stop at the first zero, after four bytes.
        partial.send(std::string("\x16\x03\x01\x02\x00\x01\x00\x01\xfc\x03\x03", 11));
        const auto closedAfter = partial.waitForClose();
        ASSERT_TRUE(closedAfter.has_value());
        EXPECT_LT(*closedAfter, 4s);
    }
    {
        SCOPED_TRACE("a handshake and then nothing");
        RawTlsClient idle(server->port(), "127.0.0.1", 6s);
        ASSERT_TRUE(idle.handshake(server->caFile()));
        // The wait for a first head counts as request time (1.2 s), not as idle time (10 s). A
        // server that treated this connection as idle would miss the 4 s bound.
        const auto closedAfter = idle.waitForClose();
        ASSERT_TRUE(closedAfter.has_value());
        EXPECT_LT(*closedAfter, 4s);
    }
    {
        SCOPED_TRACE("a kept-alive connection may idle longer than a head may take");
        RawTlsClient client(server->port(), "127.0.0.1", 6s);
        ASSERT_TRUE(client.handshake(server->caFile()));
        const std::string request = std::string("GET ") + kLocator + " HTTP/1.1\r\nHost: x\r\n\r\n";
        // Without "Connection: close" the connection stays open after this answer, and from there
        // the 10 s idle limit applies, which the 1.5 s pause does not reach.
        ASSERT_TRUE(client.send(request));
        std::this_thread::sleep_for(1500ms);  // longer than a head may take
        // Two requests go out in one write, so the server must also keep the bytes that follow the
        // first head. The second asks for the close, which lets readAll finish.
        ASSERT_TRUE(client.send(request + "GET " + kLocator +
                                " HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n"));
        const std::string responses = client.readAll();
        std::size_t count = 0;
        // Each search starts one past the last match, so the same status line is not counted
        // twice. The expected three are the answer from before the pause, still unread until now,
        // and the two sent together.
        for (std::size_t at = responses.find("HTTP/1.1 200"); at != std::string::npos;
             at = responses.find("HTTP/1.1 200", at + 1)) {
            ++count;
        }
        EXPECT_EQ(count, 3u) << responses.substr(0, 400);
    }
}

// Sends `head` a byte every 100 ms until the server ends the connection; the time from
// `since` to that end.
std::chrono::milliseconds dribbleUntilCut(RawTlsClient& client, const std::string& head,
                                          std::chrono::steady_clock::time_point since) {
    // The heads passed in lack the closing blank line, so the server cannot answer them even if
    // every byte arrives. At 109 bytes one would take nearly 11 s to send, far beyond the 1 s
    // request time-out.
    for (char c : head) {
        // A failed send means that the connection has already ended, and the rest of the head is
        // pointless.
        if (!client.send(std::string(1, c)))
            break;
        std::this_thread::sleep_for(100ms);
    }
    // The wait also covers the case where the loop stopped on a failed send, and it fails the test
    // if no close is seen.
    EXPECT_TRUE(client.waitForClose().has_value()) << "the server took the whole dribbled head";
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() -
                                                                 since);
}

TEST(SlowClients, AHeadHasItsTimeFromTheHandshakeOrFromItsFirstByte) {
    TestServer server([](server::ServerOptions& o) {
        // The request limit is a tenth of the idle limit, so the time of a cut shows which of the
        // two was running.
        o.requestTimeout = 1000ms;
        o.idleTimeout = 10s;
    });
    const std::string head = std::string("GET ") + kLocator +
                             " HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Pad: " + std::string(40, 'p') +
                             "\r\n";
    {
        SCOPED_TRACE("the first head: its first byte late does not buy more time");
        RawTlsClient client(server->port(), "127.0.0.1", 5s);
        ASSERT_TRUE(client.handshake(server->caFile()));
        // Taken right after the handshake, where the clock of the first head is expected to start.
        const auto handshaken = std::chrono::steady_clock::now();
        std::this_thread::sleep_for(900ms);
        // Counted from the handshake, the cut is due at about 1000 ms. If the clock started at the
        // first byte it would come at about 900 + 1000 = 1900 ms and miss the bound of 1600 ms.
        EXPECT_LT(dribbleUntilCut(client, head, handshaken), 1600ms);
    }
    {
        SCOPED_TRACE("a later head: the idle wait is long, the head once begun is not");
        RawTlsClient client(server->port(), "127.0.0.1", 5s);
        ASSERT_TRUE(client.handshake(server->caFile()));
        ASSERT_TRUE(client.send(std::string("GET ") + kLocator + " HTTP/1.1\r\nHost: x\r\n\r\n"));
        std::this_thread::sleep_for(1500ms);  // longer than a head may take
        const auto begun = std::chrono::steady_clock::now();
        const auto cut = dribbleUntilCut(client, head, begun);
        // The lower bound catches a clock that ran on through the 1.5 s pause, which would cut the
        // new head at once. The upper bound catches a head that is still held to the 10 s idle
        // limit.
        EXPECT_GT(cut, 700ms);
        EXPECT_LT(cut, 2500ms);
    }
}

TEST(LeavingClients, AClientThatSimplyLeavesIsNoWarning) {
    // Declared before the server, so it is capturing when the server starts and is destroyed after
    // the server has gone.
    platform::log::ScopedCapture capture;
    TestServer server;
    const std::size_t before = server->maxConnections();  // the server is up
    ASSERT_GT(before, 0u);
    {
        SCOPED_TRACE("a request, then the client's own close");
        EXPECT_EQ(httpsRequest(server.url(kLocator), server->caFile()).status, 200);
    }
    {
        SCOPED_TRACE("gone after the handshake, without a TLS close");
        RawTlsClient client(server->port());
        ASSERT_TRUE(client.handshake(server->caFile()));
    }
    {
        SCOPED_TRACE("gone after a request, without a TLS close");
        RawTlsClient client(server->port());
        ASSERT_TRUE(client.handshake(server->caFile()));
        // The answer is not read before the client is destroyed, so the server may meet the lost
        // peer while it is still writing.
        client.send(std::string("GET ") + kLocator + " HTTP/1.1\r\nHost: x\r\n\r\n");
    }
    {
        SCOPED_TRACE("gone before the handshake");
        RawTlsClient client(server->port());
    }
    // Counts log lines that contain " closed"; the comparison adds 0 or 1, so a line counts once
    // however often the words occur in it.
    auto closedLines = [&] {
        int closed = 0;
        for (const auto& line : capture->lines())
            closed += line.message.find(" closed") != std::string::npos;
        return closed;
    };
    const auto deadline = std::chrono::steady_clock::now() + 5s;
    // The server notices a departed client in its own time, so the count is polled for up to 5 s.
    // Four lines are expected, one for each block above, and the check after the loop fails on a
    // fifth as well.
    while (closedLines() < 4 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(20ms);
    EXPECT_EQ(closedLines(), 4);
    // Looked at after the wait, so that lines logged while the four connections ended are
    // included.
    for (const auto& line : capture->lines()) {
        EXPECT_NE(line.level, platform::log::Level::warning) << line.message;
        EXPECT_NE(line.level, platform::log::Level::error) << line.message;
    }
}

}  // namespace
}  // namespace cloudd::testing
