/*
 * Drives a TlsWebSocketStream over a loopback TCP connection with real TLS while the far end is
 * worked byte by byte. Both ends share one io_context that moves only while the test thread runs
 * it, so the tests wait through runUntil or runFor instead of blocking. A test first opens one
 * role, which leaves `stream_` and `peer_` connected and the upgrade head already cut from the
 * peer's buffer. From there encode makes what the peer sends, takeFrame parses what it received,
 * and collectEnding plays the peer's part in a closing.
 */
#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/sha.h>

#include <array>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ssl/error.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/websocket/error.hpp>
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/net/testing/run_io.h"
#include "platform/net/testing/test_pki.h"
#include "platform/net/tls/ssl_context.h"
#include "platform/net/tls/tls_socket.h"
#include "platform/net/websocket/tls_websocket_stream.h"

// The stream's behaviour on the wire, seen from a raw peer that speaks the upgrade and
// the frames by hand: what it accepts, what it rejects and with which close code, and how
// it closes. Organised as: frame bytes, the raw peer, the fixture (both roles), then the
// tests in the order a connection takes them.

namespace platform::net::websocket {
namespace {

namespace asio = boost::asio;
namespace wserror = boost::beast::websocket;
using boost::system::error_code;
using tcp = asio::ip::tcp;
using namespace std::chrono_literals;

// --- frame bytes -----------------------------------------------------------------------

enum Opcode : std::uint8_t {
    // Values with the nibble's top bit set (0x8 and up) are control frames. They may come between
    // the fragments of a message, but may not be fragmented themselves or carry more than 125
    // bytes.
    kContinuation = 0x0,
    kText = 0x1,
    kBinary = 0x2,
    kClose = 0x8,
    kPing = 0x9,
    kPong = 0xA,
};

using MaskKey = std::array<std::uint8_t, 4>;
// The receiver reads the key from the frame, so the value is free; being fixed, it makes the sent
// bytes the same on each run. None of its bytes is zero, so a payload left masked by mistake
// cannot compare equal.
constexpr MaskKey kMaskKey{0x37, 0xfa, 0x21, 0x3d};

// A frame to send. Masked by default, as a client's must be.
struct Frame {
    // With these defaults `Frame{.payload = "hi"}` is a whole masked text message. Designated
    // initialisers must follow the order of the members here, so moving one breaks the tests that
    // name several.
    std::uint8_t opcode = kText;
    std::string payload;
    bool fin = true;
    std::uint8_t rsv = 0;  // the three reserved bits, RSV1 highest
    // Set to nullopt, it clears the mask bit and leaves the key out, which is right for a server's
    // frame and a violation in a client's.
    std::optional<MaskKey> mask = kMaskKey;
};

// The shortest length form: 7 bits up to 125, then 16, then 64.
std::string encode(const Frame& frame) {
    // Nothing is validated: unknown opcodes, oversized pings and reserved bits are written as
    // asked, because the violation tests need them on the wire.
    std::string bytes;
    // FIN is the top bit, then the three reserved bits, then the opcode. A final text frame gives
    // 0x81, and the same frame with rsv 4 gives 0xC1.
    bytes.push_back(static_cast<char>((frame.fin ? 0x80 : 0) | ((frame.rsv & 0x7) << 4) |
                                      (frame.opcode & 0xF)));
    // The mask bit shares its byte with the 7-bit length, so a masked payload of 125 bytes is
    // written as 0xFD.
    const std::uint8_t maskBit = frame.mask ? 0x80 : 0;
    const std::uint64_t size = frame.payload.size();
    if (size <= 125) {
        bytes.push_back(static_cast<char>(maskBit | size));
    } else if (size <= 0xFFFF) {
        // 126 is no length here but says that two bytes of length follow, high byte first. A
        // masked payload of 300 bytes starts its length with FE 01 2C.
        bytes.push_back(static_cast<char>(maskBit | 126));
        bytes.push_back(static_cast<char>(size >> 8));
        bytes.push_back(static_cast<char>(size & 0xFF));
    } else {
        // 127 announces eight bytes of length. For a masked payload of 65536 bytes they are FF,
        // then 00 00 00 00 00 01 00 00.
        bytes.push_back(static_cast<char>(maskBit | 127));
        for (int shift = 56; shift >= 0; shift -= 8) {
            bytes.push_back(static_cast<char>((size >> shift) & 0xFF));
        }
    }
    if (!frame.mask) {
        return bytes + frame.payload;
    }
    bytes.append(frame.mask->begin(), frame.mask->end());
    // The index starts at 0 for each frame, so a continuation frame begins again at the first key
    // byte and does not carry on from the fragment before it.
    for (std::size_t i = 0; i < frame.payload.size(); ++i) {
        bytes.push_back(static_cast<char>(frame.payload[i] ^ (*frame.mask)[i % 4]));
    }
    return bytes;
}

// Joining the frames first lets them leave in a single write, so the stream can find several of
// them in what it reads at once.
std::string encode(const std::vector<Frame>& frames) {
    std::string bytes;
    for (const Frame& frame : frames) {
        bytes += encode(frame);
    }
    return bytes;
}

// A frame as it came, its payload unmasked.
struct WireFrame {
    bool fin = false;
    std::uint8_t rsv = 0;
    std::uint8_t opcode = 0;
    // Kept although the payload is already unmasked, because the rule depends on direction: a
    // client's frames must be masked and a server's must not.
    bool masked = false;
    std::string payload;
};

// Takes the first whole frame off the front of `bytes`; none while it is incomplete.
std::optional<WireFrame> takeFrame(std::string& bytes) {
    // Each early return leaves `bytes` untouched, so the caller can append more and try again from
    // the same frame start.
    if (bytes.size() < 2) {
        return std::nullopt;
    }
    // Plain char may be signed; without the cast a byte such as 0x82 could turn negative and spoil
    // the shifts and comparisons below.
    const auto byteAt = [&](std::size_t i) { return static_cast<std::uint8_t>(bytes[i]); };
    WireFrame frame;
    frame.fin = (byteAt(0) & 0x80) != 0;
    frame.rsv = (byteAt(0) >> 4) & 0x7;
    frame.opcode = byteAt(0) & 0xF;
    frame.masked = (byteAt(1) & 0x80) != 0;
    std::uint64_t size = byteAt(1) & 0x7F;
    std::size_t at = 2;
    // The 7-bit field is either the length itself or one of the two markers: 126 for a 2-byte
    // length, 127 for an 8-byte one.
    const std::size_t lengthBytes = size == 126 ? 2 : size == 127 ? 8 : 0;
    if (bytes.size() < at + lengthBytes) {
        return std::nullopt;
    }
    if (lengthBytes != 0) {
        // The marker must be dropped before the real length is folded in, high byte first: 01 then
        // 2C gives (1 << 8) | 0x2C = 300.
        size = 0;
        for (std::size_t i = 0; i < lengthBytes; ++i) {
            size = (size << 8) | byteAt(at + i);
        }
        at += lengthBytes;
    }
    MaskKey key{};
    // The key lies between the length and the payload and is there only if the mask bit was set,
    // so `at` moves past it in that case alone.
    if (frame.masked) {
        if (bytes.size() < at + 4) {
            return std::nullopt;
        }
        for (std::size_t i = 0; i < 4; ++i) {
            key[i] = byteAt(at + i);
        }
        at += 4;
    }
    if (bytes.size() < at + size) {
        return std::nullopt;
    }
    frame.payload = bytes.substr(at, size);
    if (frame.masked) {
        for (std::size_t i = 0; i < frame.payload.size(); ++i) {
            frame.payload[i] = static_cast<char>(frame.payload[i] ^ key[i % 4]);
        }
    }
    // Only now is anything removed, and just this one frame; what follows stays as the start of
    // the next.
    bytes.erase(0, at + size);
    return frame;
}

// The code goes first, high byte before low: 1000 becomes 03 E8 and 4001 becomes 0F A1. The code
// is not checked, so a test can also build a close that is not allowed.
std::string closePayload(std::uint16_t code, std::string_view reason = {}) {
    // The braces choose the constructor that takes a list of characters. With parentheses the
    // first value would be a repeat count.
    std::string payload{static_cast<char>(code >> 8), static_cast<char>(code & 0xFF)};
    return payload.append(reason);
}

// The code a close frame carries; none when its payload is empty.
std::optional<std::uint16_t> closeCodeOf(const WireFrame& frame) {
    // A single byte cannot hold a code either, so it gives none as well.
    if (frame.payload.size() < 2) {
        return std::nullopt;
    }
    // The bytes go through uint8_t before they are joined, since 0xE8 in a signed char would widen
    // to a negative number and overwrite the high byte.
    return static_cast<std::uint16_t>((static_cast<std::uint8_t>(frame.payload[0]) << 8) |
                                      static_cast<std::uint8_t>(frame.payload[1]));
}

// Gives the Sec-WebSocket-Accept value for a key: the base64 form of the SHA-1 over the key's
// text, not its decoded bytes, followed by the protocol's fixed GUID. It serves both roles,
// checking the stream's answer when that is the server and making the raw server's answer
// otherwise.
std::string acceptKeyFor(std::string_view key) {
    const std::string joined = std::string(key) + "258EAFA5-E914-47DA-95CA-C5AB0DC85B11";
    std::array<unsigned char, SHA_DIGEST_LENGTH> digest{};
    SHA1(reinterpret_cast<const unsigned char*>(joined.data()), joined.size(), digest.data());
    // Base64 turns every 3 bytes or part of 3 into 4 characters, and EVP_EncodeBlock adds a
    // terminating zero. For the 20-byte digest that is 4 * 7 + 1 = 29.
    std::array<unsigned char, 4 * ((SHA_DIGEST_LENGTH + 2) / 3) + 1> encoded{};
    const int length = EVP_EncodeBlock(encoded.data(), digest.data(), SHA_DIGEST_LENGTH);
    // The returned length leaves out the terminating zero, so the string holds the 28 characters
    // alone.
    return {reinterpret_cast<const char*>(encoded.data()), static_cast<std::size_t>(length)};
}

// The value of header `name` in an HTTP head (names as written by the sender).
std::string headerValue(const std::string& head, const std::string& name) {
    // The line break in front ties the match to the start of a header line, so a name that is
    // merely the tail of a longer one is not found. The search is case-sensitive.
    const std::size_t start = head.find("\r\n" + name + ": ");
    if (start == std::string::npos) {
        // An absent header and one with an empty value look the same to the caller.
        return {};
    }
    // The 4 covers what was searched for besides the name: two characters of line break before it,
    // and the colon and space after it.
    const std::size_t from = start + name.size() + 4;
    return head.substr(from, head.find("\r\n", from) - from);
}

// --- the raw peer ----------------------------------------------------------------------

// Runs `io` a handler at a time until `done` holds, within 5 s: a test that waits for
// hundreds of small writes then takes no longer than they do.
bool runUntil(asio::io_context& io, const std::function<bool()>& done) {
    const auto deadline = std::chrono::steady_clock::now() + 5s;
    // The condition is tested before any handler runs, so a wait that is already satisfied returns
    // at once and leaves the ready handlers queued for the next wait.
    while (!done() && std::chrono::steady_clock::now() < deadline) {
        // An io_context that ran out of work is stopped, and run_one_for would then return at once
        // without running anything. The restart lets it take work that was started since.
        io.restart();
        // The short slice bounds the time spent idle, so the deadline is looked at again even when
        // no handler becomes ready.
        io.run_one_for(5ms);
    }
    return done();
}

// The far end: TLS by hand, then whatever bytes a test writes. Runs on the test's
// io_context, which every wait here runs (bounded) on the test thread.
class RawPeer {
  public:
    // Takes over the socket but does no handshake; the fixture connects it and runs TLS through
    // socket() before bytes are sent or read.
    RawPeer(asio::io_context& io, tls::TlsSocket socket) : io_(io), socket_(std::move(socket)) {}

    tls::TlsSocket& socket() { return socket_; }

    void send(std::string_view bytes) {
        // Empty means that the write is still pending. An error_code alone could not tell that
        // from success, and the same pattern serves the other waits.
        std::optional<error_code> sent;
        // async_write completes once all the bytes have gone or an error came. `bytes` is a view,
        // and the wait below keeps the caller's storage in use until then.
        asio::async_write(socket_, asio::buffer(bytes.data(), bytes.size()),
                          [&](error_code e, std::size_t) { sent = e; });
        ASSERT_TRUE(runUntil(io_, [&] { return sent.has_value(); })) << "write timed out";
        ASSERT_FALSE(*sent) << sent->message();
    }
    void send(const std::vector<Frame>& frames) { send(encode(frames)); }

    // Reads until `done` holds; false when the stream ended first.
    bool receiveUntil(const std::function<bool()>& done) {
        // What is already buffered is tested first, so a frame that came along with an earlier one
        // needs no further read. It is also tested once more after the read that ended the stream.
        while (!done()) {
            // Once the stream has ended no new read is started, so nextFrame and readToEnd can
            // still be called afterwards.
            if (ended_) {
                return false;
            }
            std::optional<error_code> got;
            socket_.async_read_some(asio::buffer(chunk_), [&](error_code e, std::size_t n) {
                // The bytes are appended before the error is looked at, so data delivered together
                // with an error is kept.
                received_.append(chunk_.data(), n);
                got = e;
            });
            if (!runUntil(io_, [&] { return got.has_value(); })) {
                // A timeout also returns false, but it records a failure and leaves `ended_`
                // empty, which tells it apart from a stream that ended.
                ADD_FAILURE() << "read timed out";
                return false;
            }
            if (*got) {
                ended_ = got;
            }
        }
        return true;
    }

    // The next frame the stream sent; none when the stream ended before one came whole.
    std::optional<WireFrame> nextFrame() {
        std::optional<WireFrame> frame;
        // The condition has a side effect: it cuts the frame out of `received_`. That works
        // because receiveUntil stops at the first true and does not ask again; a second call would
        // take the next frame and lose this one.
        receiveUntil([&] { return (frame = takeFrame(received_)).has_value(); });
        return frame;
    }

    // Reads until the stream ends and returns how it ended: eof after the stream's
    // close_notify, another error when the connection was cut without one.
    error_code readToEnd() {
        // A condition that cannot hold makes the read run on to the end. Bytes that arrive
        // meanwhile stay in `received_`, where a test can check for anything sent after the close
        // frame.
        receiveUntil([] { return false; });
        // The fallback is reached after a read timeout. Being success and not eof, it also fails
        // the tests that compare with eof.
        return ended_.value_or(error_code{});
    }

    // Our own close_notify, for a stream that waits for it to end its closing.
    void shutdown() {
        // Only completion is required here; the error the shutdown ended with is not examined.
        std::optional<error_code> done;
        socket_.asyncShutdown([&](error_code e) { done = e; });
        ASSERT_TRUE(runUntil(io_, [&] { return done.has_value(); })) << "shutdown timed out";
    }

    // Bytes read but not yet taken as frames.
    std::string& received() { return received_; }

  private:
    // A reference, so the io_context must outlive the peer.
    asio::io_context& io_;
    tls::TlsSocket socket_;
    std::array<char, 16384> chunk_{};
    // May hold half a frame or several; a frame longer than `chunk_` is put together here over
    // several reads.
    std::string received_;
    std::optional<error_code> ended_;
};

// --- fixture -------------------------------------------------------------------------

constexpr std::string_view kClientKey = "dGhlIHNhbXBsZSBub25jZQ==";

// Holds one connection at a time, with `stream_` under test at one end and `peer_` at the other.
// openServerRole and openClientRole differ in which of the two accepts the TCP connection, and the
// tests then use the same helpers for either role.
class TlsWebSocketStreamFramesTest : public ::testing::Test {
  protected:
    // Port 0 lets the system choose a free port, which the connecting side reads back from
    // local_endpoint(). The acceptor listens as soon as it is built, so a connect may start before
    // the accept handler has run.
    TlsWebSocketStreamFramesTest()
        : serverContext_(tls::makeServerContext(pki_.serverIdentity())),
          clientContext_(pki_.clientContext()),
          acceptor_(io_, tcp::endpoint(asio::ip::make_address("127.0.0.1"), 0)) {}

    // For checks that something has not happened yet: there is no condition to wait for, so the
    // loop is run for a span and the test looks afterwards.
    void runFor(std::chrono::milliseconds span) { platform::net::testing::runIoFor(io_, span); }
    // For ASSERT_TRUE: a test must not read a result that never came.
    bool waitFor(const std::function<bool()>& done) { return runUntil(io_, done); }

    // Server role: `stream_` accepts the upgrade a raw client asks for. `configure` runs
    // on the stream before it accepts.
    void openServerRole(const std::function<void(TlsWebSocketStream&)>& configure = {}) {
        std::optional<error_code> accepted;
        acceptor_.async_accept([&](error_code error, tcp::socket socket) {
            // A failed assertion inside a handler leaves that handler alone. `accepted` then stays
            // empty, and the wait for it further down cannot succeed.
            ASSERT_FALSE(error);
            stream_.emplace(std::move(socket), serverContext_);
            // As the hub and the client run it; small writes then leave at once.
            EXPECT_FALSE(stream_->setNoDelay());
            // Limits are set before the handshake starts, so they already hold for the first frame
            // the peer sends.
            if (configure) {
                configure(*stream_);
            }
            // Two steps: the first ends with the peer's upgrade request, the second sends the 101
            // answer. The request can arrive only after this function has sent it below, so
            // `accepted` is not waited for until then.
            stream_->asyncServerHandshake(5s, [&](error_code e, UpgradeRequest request) {
                ASSERT_FALSE(e) << e.message();
                stream_->asyncAccept(std::move(request), {}, [&](error_code e2) { accepted = e2; });
            });
        });
        peer_.emplace(io_, tls::TlsSocket(io_.get_executor(), clientContext_));
        // Carries the outcome of whichever step came last: the connect error if that failed,
        // otherwise the result of the TLS handshake.
        std::optional<error_code> step;
        peer_->socket().asyncConnect({acceptor_.local_endpoint()}, [&](error_code e) {
            if (e) {
                step = e;
                return;
            }
            // Without this the tests that send a byte per write could be held up while TCP waits
            // for acknowledgements of the byte before.
            peer_->socket().socket().set_option(tcp::no_delay(true));
            peer_->socket().asyncHandshake(tls::TlsSocket::Role::client,
                                           [&](error_code e2) { step = e2; });
        });
        ASSERT_TRUE(waitFor([&] { return step.has_value(); })) << "timed out";
        ASSERT_FALSE(*step) << step->message();
        peer_->send(
            "GET /play HTTP/1.1\r\nHost: localhost\r\nUpgrade: websocket\r\n"
            "Connection: Upgrade\r\nSec-WebSocket-Key: " +
            std::string(kClientKey) + "\r\nSec-WebSocket-Version: 13\r\n\r\n");
        // Searched anew on each call, since the buffer grows while the head is coming in.
        const auto headEnd = [&] { return peer_->received().find("\r\n\r\n"); };
        ASSERT_TRUE(peer_->receiveUntil([&] { return headEnd() != std::string::npos; }));
        // Having the answer at the peer does not mean that the stream's own completion handler has
        // run, so that is waited for separately.
        ASSERT_TRUE(waitFor([&] { return accepted.has_value(); })) << "timed out";
        ASSERT_FALSE(*accepted) << accepted->message();
        const std::string head = peer_->received().substr(0, headEnd() + 4);
        // Takes the head out and leaves whatever follows it, so that the first nextFrame starts at
        // a frame boundary.
        peer_->received().erase(0, head.size());
        ASSERT_EQ(head.substr(0, 12), "HTTP/1.1 101") << head;
        ASSERT_EQ(headerValue(head, "Sec-WebSocket-Accept"), acceptKeyFor(kClientKey)) << head;
    }

    // Client role: `stream_` asks a raw server for the upgrade with `requestHeaders`; the
    // raw server answers with what `answer` makes of the request's key. Returns how the
    // client's handshake ended.
    error_code openClientRole(const std::function<std::string(const std::string& key)>& answer,
                              HeaderList requestHeaders = {}) {
        acceptor_.async_accept([&](error_code error, tcp::socket socket) {
            if (error) {
                ADD_FAILURE() << error.message();
                return;
            }
            socket.set_option(tcp::no_delay(true));
            // `peer_` comes into being here, inside the accept handler, so it must not be touched
            // before the wait on `rawServerReady_` has succeeded.
            peer_.emplace(io_, tls::TlsSocket(std::move(socket), serverContext_));
            peer_->socket().asyncHandshake(tls::TlsSocket::Role::server, [&](error_code e) {
                EXPECT_FALSE(e) << e.message();
                // Set even when the handshake failed, which EXPECT_FALSE has already recorded, so
                // that the wait below does not run to its limit.
                rawServerReady_ = true;
            });
        });
        stream_.emplace(io_.get_executor(), clientContext_);
        // Filled by the first of the three steps that fails, or by the upgrade itself, so the
        // caller gets a single outcome for the whole chain.
        std::optional<error_code> handshook;
        stream_->asyncConnect({acceptor_.local_endpoint()}, [&](error_code e) {
            if (e) {
                handshook = e;
                return;
            }
            EXPECT_FALSE(stream_->setNoDelay());
            stream_->asyncTlsHandshake([&](error_code e2) {
                if (e2) {
                    handshook = e2;
                    return;
                }
                // `requestHeaders` is captured by reference and moved from in a later handler;
                // that is valid because this function stays in its waits while the handlers run.
                stream_->asyncHandshake("localhost", "/play", std::move(requestHeaders),
                                        [&](error_code e3) { handshook = e3; });
            });
        });
        if (!runUntil(io_, [&] { return rawServerReady_; })) {
            // The fatal assertions need a void function, so this one records the failure and
            // returns. The success value it returns does not hide that failure: the test has
            // failed already.
            ADD_FAILURE() << "raw server's TLS handshake timed out";
            return {};
        }
        const auto headEnd = [&] { return peer_->received().find("\r\n\r\n"); };
        if (!peer_->receiveUntil([&] { return headEnd() != std::string::npos; })) {
            ADD_FAILURE() << "no upgrade request";
            return {};
        }
        // Kept for tests that check which headers the client sent. Only the head is cut from the
        // buffer.
        request_ = peer_->received().substr(0, headEnd() + 4);
        peer_->received().erase(0, request_.size());
        // `answer` sees the key first, so a test can accept it properly, give a wrong answer, or
        // append frames straight after the head.
        peer_->send(answer(headerValue(request_, "Sec-WebSocket-Key")));
        if (!runUntil(io_, [&] { return handshook.has_value(); })) {
            ADD_FAILURE() << "client handshake timed out";
            return {};
        }
        return *handshook;
    }

    // `extra` must be made of whole header lines, each with its own line break, because the last
    // line break written here is the blank line that ends the head. Whatever a caller appends to
    // the result is already frame data.
    static std::string switchingProtocols(const std::string& key, std::string_view extra = {}) {
        return "HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
               "Sec-WebSocket-Accept: " +
               acceptKeyFor(key) + "\r\n" + std::string(extra) + "\r\n";
    }

    // The stream's next message, or the error that ended the read.
    struct Read {
        // Empty while the read is pending; a success code then means a message and any other code
        // the end of reading.
        std::optional<error_code> error;
        std::string bytes;
        bool text = false;
    };
    // The handler writes through the reference, so `into` must stay in place until `error` is set.
    void startRead(Read& into) {
        stream_->asyncRead([&into](error_code error, ReceivedMessage message) {
            into.bytes.assign(message.bytes.begin(), message.bytes.end());
            into.text = message.text;
            into.error = error;
        });
    }
    Read read() {
        Read result;
        startRead(result);
        if (!runUntil(io_, [&] { return result.error.has_value(); })) {
            ADD_FAILURE() << "read timed out";
            // Callers dereference `error` without asking whether it is there, so a timeout has to
            // fill it too.
            result.error = asio::error::timed_out;
        }
        return result;
    }

    // The stream's close frame at the end of a failed or closed connection, with the
    // raw peer's close_notify sent once the stream's came, so that the stream's closing
    // (which waits for it) can end. None when the connection ended without one.
    struct Ending {
        std::optional<WireFrame> close;
        error_code end;           // how the raw peer saw the connection end
        std::size_t extraFrames;  // frames after the close frame, which must not come
    };
    // The order is fixed: the close frame is taken first, then the stream's own end is read, and
    // only then does the peer answer with its close_notify. The first frame found counts as the
    // close, so a test must take any earlier pong out beforehand.
    Ending collectEnding() {
        // The braces zero `extraFrames`, which has no initialiser of its own.
        Ending ending{};
        ending.close = peer_->nextFrame();
        ending.end = peer_->readToEnd();
        std::size_t extra = 0;
        while (takeFrame(peer_->received())) {
            ++extra;
        }
        ending.extraFrames = extra;
        // eof means that the stream sent its close_notify and awaits ours. After a connection that
        // was cut there is nothing to answer.
        if (ending.end == asio::error::eof) {
            peer_->shutdown();
        }
        return ending;
    }

    // The order of these members matters. The contexts are built from `pki_`, and the acceptor
    // needs `io_`; in destruction, which runs backwards, `peer_` and `stream_` go before the
    // contexts and the io_context they were made with.
    platform::net::testing::TestPki pki_;
    asio::io_context io_;
    asio::ssl::context serverContext_;
    asio::ssl::context clientContext_;
    tcp::acceptor acceptor_;
    std::optional<TlsWebSocketStream> stream_;
    std::optional<RawPeer> peer_;
    bool rawServerReady_ = false;
    std::string request_;  // the client's upgrade request, in client role
};

// Test data that shows lost or shifted bytes. From about 20 bytes on it is not valid UTF-8, so it
// has to travel as binary.
std::string bytesCounting(std::size_t size) {
    std::string bytes(size, '\0');
    for (std::size_t i = 0; i < size; ++i) {
        // i * 7 alone would repeat every 256 bytes, so a block lost at that distance would go
        // unseen. The second term breaks the cycle: byte 0 is 0, while byte 256 is (1792 + 1) mod
        // 256 = 1.
        bytes[i] = static_cast<char>(i * 7 + i / 251);
    }
    return bytes;
}

// --- server role: messages ---------------------------------------------------------------

TEST_F(TlsWebSocketStreamFramesTest, ServerReadsMaskedMessagesOfEveryLengthForm) {
    // A fatal assertion inside the helper returns from the helper alone. The wrapper ends the test
    // too, which would otherwise go on with a connection that never opened.
    ASSERT_NO_FATAL_FAILURE(openServerRole());
    struct Case {
        const char* name;
        std::uint8_t opcode;
        std::string payload;
    };
    // The sizes sit on both sides of each change of length form, 125 and 126, then 65535 and
    // 65536, where a mistake of one would show.
    const std::vector<Case> cases{
        {"text", kText, "héllo, wörld"},
        {"binary", kBinary, bytesCounting(256)},
        {"empty text", kText, ""},
        {"125 bytes, the longest 7-bit length", kBinary, bytesCounting(125)},
        {"126 bytes, the shortest 16-bit length", kBinary, bytesCounting(126)},
        {"65535 bytes, the longest 16-bit length", kBinary, bytesCounting(65535)},
        {"65536 bytes, the shortest 64-bit length", kBinary, bytesCounting(65536)},
        {"200000 bytes", kBinary, bytesCounting(200000)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        peer_->send({Frame{.opcode = c.opcode, .payload = c.payload}});
        const Read message = read();
        ASSERT_FALSE(*message.error) << message.error->message();
        EXPECT_EQ(message.bytes, c.payload);
        EXPECT_EQ(message.text, c.opcode == kText);
    }
    // All the cases used the one connection, so none of them may have left it closed.
    EXPECT_TRUE(stream_->isOpen());
}

TEST_F(TlsWebSocketStreamFramesTest, ServerJoinsFragmentsAndAnswersAPingBetweenThem) {
    ASSERT_NO_FATAL_FAILURE(openServerRole());
    // No read is pending yet; the first fragment, the ping and the second fragment wait until
    // startRead takes them up.
    peer_->send({Frame{.opcode = kText, .payload = "frag", .fin = false}});
    peer_->send({Frame{.opcode = kPing, .payload = "are you there"},
                 Frame{.opcode = kContinuation, .payload = "men", .fin = false}});
    Read message;
    startRead(message);
    // The pong comes while the message is still open.
    const std::optional<WireFrame> pong = peer_->nextFrame();
    ASSERT_TRUE(pong);
    EXPECT_EQ(pong->opcode, kPong);
    EXPECT_TRUE(pong->fin);
    EXPECT_FALSE(pong->masked);
    EXPECT_EQ(pong->payload, "are you there");
    // The ping was answered from within the read, yet that read must still be pending, since no
    // final fragment has been sent.
    EXPECT_FALSE(message.error.has_value()) << "a read ended mid-message";
    // FIN is set by default, so this frame ends the message: "frag" + "men" + "ts".
    peer_->send({Frame{.opcode = kContinuation, .payload = "ts"}});
    ASSERT_TRUE(waitFor([&] { return message.error.has_value(); })) << "timed out";
    ASSERT_FALSE(*message.error) << message.error->message();
    EXPECT_EQ(message.bytes, "fragments");
    // Continuation frames carry no type, so this one must have been remembered from the first
    // fragment.
    EXPECT_TRUE(message.text);
}

TEST_F(TlsWebSocketStreamFramesTest, ServerReadsFramesHoweverTheWritesCutThem) {
    ASSERT_NO_FATAL_FAILURE(openServerRole());
    // Several messages, one of them fragmented, in one TLS write.
    peer_->send({Frame{.opcode = kText, .payload = "one"},
                 Frame{.opcode = kBinary, .payload = bytesCounting(300)},
                 Frame{.opcode = kText, .payload = "th", .fin = false},
                 Frame{.opcode = kContinuation, .payload = "ree"}});
    Read message = read();
    EXPECT_FALSE(*message.error);
    EXPECT_EQ(message.bytes, "one");
    // Nothing more is sent between these reads, so the stream must keep what it received beyond
    // the first message and serve the later ones from it.
    message = read();
    EXPECT_FALSE(*message.error);
    EXPECT_EQ(message.bytes, bytesCounting(300));
    EXPECT_FALSE(message.text);
    message = read();
    EXPECT_FALSE(*message.error);
    EXPECT_EQ(message.bytes, "three");

    // A frame of a 16-bit length, then a short one, a byte per write, with the read
    // pending from the start.
    const std::string bytes = encode({Frame{.opcode = kText, .payload = std::string(130, 'x')},
                                      Frame{.opcode = kText, .payload = "end"}});
    // The assignment clears the old result and yields the same object. Without it the wait below
    // would see the previous read's `error` and return at once.
    startRead(message = {});
    for (const char byte : bytes) {
        // The view points at the loop's own copy of the byte, which is enough because send returns
        // only after its wait.
        peer_->send(std::string_view(&byte, 1));
    }
    ASSERT_TRUE(waitFor([&] { return message.error.has_value(); })) << "timed out";
    EXPECT_FALSE(*message.error);
    EXPECT_EQ(message.bytes, std::string(130, 'x'));
    message = read();
    EXPECT_FALSE(*message.error);
    EXPECT_EQ(message.bytes, "end");
}

TEST_F(TlsWebSocketStreamFramesTest, ServerAcceptsUtf8SplitAcrossFragments) {
    ASSERT_NO_FATAL_FAILURE(openServerRole());
    // "é" (C3 A9) and "€" (E2 82 AC) cut inside the code point, then at a boundary.
    const std::vector<std::vector<std::string>> splits{
        {"caf\xC3", "\xA9"},
        {"\xE2", "\x82", "\xAC"},
        {"caf\xC3\xA9", "\xE2\x82\xAC"},
    };
    for (const std::vector<std::string>& pieces : splits) {
        std::vector<Frame> frames;
        std::string whole;
        for (std::size_t i = 0; i < pieces.size(); ++i) {
            // The first piece names the type, the later ones continue it, and FIN falls on the
            // last. Three pieces give text, continuation, continuation with FIN.
            frames.push_back({.opcode = i == 0 ? kText : kContinuation,
                              .payload = pieces[i],
                              .fin = i + 1 == pieces.size()});
            whole += pieces[i];
        }
        SCOPED_TRACE(whole);
        peer_->send(frames);
        const Read message = read();
        ASSERT_FALSE(*message.error) << message.error->message();
        // A piece such as "caf\xC3" is not valid UTF-8 by itself. The check has to carry its state
        // from one fragment to the next and judge the end of the message, not the end of a frame.
        EXPECT_EQ(message.bytes, whole);
    }
}

// --- server role: protocol errors ----------------------------------------------------------

struct Violation {
    const char* name;
    std::vector<Frame> frames;
    error_code readError;
    std::optional<std::uint16_t> closeCode;  // of the stream's close frame
    std::size_t maxMessageBytes = 0;         // 0: the default
};

TEST_F(TlsWebSocketStreamFramesTest, ServerFailsAProtocolViolationWithACloseFrame) {
    // Default frames are masked, final text, so a row shows just what it breaks. In the UTF-8 rows
    // 28 and 41 stand where a continuation byte is due. A bad close reason gives 1002, unlike bad
    // text, which gives 1007. Against the limit of 100, the fragments of 60 pass singly and fail
    // together at 120.
    const std::vector<Violation> cases{
        {"unmasked client frame",
         {Frame{.payload = "hi", .mask = std::nullopt}},
         wserror::error::bad_unmasked_frame,
         1002},
        {"RSV1 set", {Frame{.payload = "hi", .rsv = 4}}, wserror::error::bad_reserved_bits, 1002},
        {"RSV3 set", {Frame{.payload = "hi", .rsv = 1}}, wserror::error::bad_reserved_bits, 1002},
        {"unknown data opcode 3",
         {Frame{.opcode = 0x3, .payload = "hi"}},
         wserror::error::bad_opcode,
         1002},
        {"unknown control opcode 0xB",
         {Frame{.opcode = 0xB, .payload = ""}},
         wserror::error::bad_opcode,
         1002},
        {"ping of 126 bytes",
         {Frame{.opcode = kPing, .payload = std::string(126, 'p')}},
         wserror::error::bad_control_size,
         1002},
        {"fragmented ping",
         {Frame{.opcode = kPing, .payload = "p", .fin = false}},
         wserror::error::bad_control_fragment,
         1002},
        {"continuation with no message",
         {Frame{.opcode = kContinuation, .payload = "x"}},
         wserror::error::bad_continuation,
         1002},
        {"new data frame inside a fragmented message",
         {Frame{.opcode = kText, .payload = "a", .fin = false},
          Frame{.opcode = kText, .payload = "b"}},
         wserror::error::bad_data_frame,
         1002},
        {"invalid UTF-8 in a text message",
         {Frame{.payload = "bad \xC3\x28 byte"}},
         wserror::error::bad_frame_payload,
         1007},
        {"invalid UTF-8 across two fragments",
         {Frame{.payload = "ok \xE2\x82", .fin = false},
          Frame{.opcode = kContinuation, .payload = "\x41"}},
         wserror::error::bad_frame_payload,
         1007},
        {"close code 1005, which is never sent",
         {Frame{.opcode = kClose, .payload = closePayload(1005)}},
         wserror::error::bad_close_code,
         1002},
        {"close reason of invalid UTF-8",
         {Frame{.opcode = kClose, .payload = closePayload(1000, "\xFF")}},
         wserror::error::bad_close_payload,
         1002},
        {"close frame of 1 byte",
         {Frame{.opcode = kClose, .payload = "\x03"}},
         wserror::error::bad_close_size,
         1002},
        {"message over the size limit",
         {Frame{.opcode = kBinary, .payload = std::string(101, 'z')}},
         wserror::error::message_too_big,
         1009,
         100},
        {"fragmented message over the size limit",
         {Frame{.opcode = kBinary, .payload = std::string(60, 'z'), .fin = false},
          Frame{.opcode = kContinuation, .payload = std::string(60, 'z')}},
         wserror::error::message_too_big,
         1009,
         100},
    };
    for (const Violation& c : cases) {
        SCOPED_TRACE(c.name);
        // A violation ends the connection, so each row opens a fresh one. The size limit is set
        // before the upgrade, and rows that leave it at 0 keep the stream's default.
        ASSERT_NO_FATAL_FAILURE(openServerRole([&](TlsWebSocketStream& stream) {
            if (c.maxMessageBytes != 0) {
                stream.setMaxMessageBytes(c.maxMessageBytes);
            }
        }));
        Read message;
        // The read is pending before the bytes go out, and it is this read that must report the
        // violation to the stream's user while the close frame reports it to the peer.
        startRead(message);
        peer_->send(c.frames);
        const Ending ending = collectEnding();
        // Waited for after collectEnding because the stream's closing needs the peer's
        // close_notify, which is sent in there.
        ASSERT_TRUE(waitFor([&] { return message.error.has_value(); })) << "timed out";
        EXPECT_EQ(*message.error, c.readError) << message.error->message();
        EXPECT_TRUE(ending.close) << "no close frame";
        // The missing frame was noted by EXPECT and not ASSERT, so the remaining checks and the
        // resets below still run for this row.
        if (ending.close) {
            EXPECT_EQ(ending.close->opcode, kClose);
            EXPECT_FALSE(ending.close->masked);
            EXPECT_EQ(closeCodeOf(*ending.close), c.closeCode);
        }
        EXPECT_EQ(ending.end, asio::error::eof) << "no close_notify: " << ending.end.message();
        EXPECT_EQ(ending.extraFrames, 0u);
        EXPECT_FALSE(stream_->isOpen());
        // Without the resets the old stream would live on until the next row's accept handler
        // replaced it.
        peer_.reset();
        stream_.reset();
    }
}

TEST_F(TlsWebSocketStreamFramesTest, ServerRefusesAMessageOfTooManyFragmentsWithAPolicyClose) {
    ASSERT_NO_FATAL_FAILURE(
        openServerRole([](TlsWebSocketStream& stream) { stream.limitFragmentsPerMessage(3); }));
    const auto fragments = [](std::size_t count) {
        std::vector<Frame> frames;
        for (std::size_t i = 0; i < count; ++i) {
            // The payload is the fragment's index, so the joined message shows count and order at
            // once: three fragments read as "012".
            frames.push_back({.opcode = i == 0 ? kText : kContinuation,
                              .payload = std::to_string(i),
                              .fin = i + 1 == count});
        }
        return frames;
    };
    // Up to the limit, and with control frames between, which do not count.
    std::vector<Frame> atLimit = fragments(3);
    // Four frames now go out, but with three that count; a limit that also counted the ping would
    // refuse this message.
    atLimit.insert(atLimit.begin() + 1, Frame{.opcode = kPing, .payload = "p"});
    peer_->send(atLimit);
    Read message = read();
    ASSERT_FALSE(*message.error) << message.error->message();
    EXPECT_EQ(message.bytes, "012");
    // Taking the pong here matters beyond the check: left in the buffer, it would be the first
    // frame collectEnding finds and would pass for the close.
    const std::optional<WireFrame> pong = peer_->nextFrame();
    ASSERT_TRUE(pong);
    EXPECT_EQ(pong->opcode, kPong);

    startRead(message = {});
    // One fragment past the limit of 3, and small, so it is the number of fragments and not the
    // size that makes the stream refuse.
    peer_->send(fragments(4));
    // Refused like any other message the stream will not take: a close frame that says
    // why, then TLS ends with the peer.
    const Ending ending = collectEnding();
    ASSERT_TRUE(waitFor([&] { return message.error.has_value(); })) << "timed out";
    EXPECT_EQ(*message.error, error_code(StreamError::tooManyFragments))
        << message.error->message();
    ASSERT_TRUE(ending.close) << "no close frame";
    // 1008 is the code for a breach of policy: the frames themselves are well formed, so neither
    // 1002 nor 1009 would fit.
    EXPECT_EQ(closeCodeOf(*ending.close), 1008);
    EXPECT_EQ(ending.end, asio::error::eof) << "no close_notify: " << ending.end.message();
    EXPECT_FALSE(stream_->isOpen());
}

// --- client role -------------------------------------------------------------------------

TEST_F(TlsWebSocketStreamFramesTest, ClientMasksWhatItWritesAndNamesTheChosenSubprotocol) {
    const error_code handshake = openClientRole(
        [](const std::string& key) {
            // The server picks the second of the two names offered, so a client that simply
            // reported its first offer would fail the test.
            return switchingProtocols(key, "Sec-WebSocket-Protocol: beaver.v2\r\n");
        },
        {{"Sec-WebSocket-Protocol", "beaver.v1, beaver.v2"}});
    ASSERT_FALSE(handshake) << handshake.message();
    EXPECT_EQ(headerValue(request_, "Sec-WebSocket-Protocol"), "beaver.v1, beaver.v2");
    EXPECT_EQ(stream_->chosenSubprotocol(), "beaver.v2");

    std::optional<error_code> written;
    const std::string text = "masked on the way out";
    stream_->asyncWrite(bytesOf(text), true, [&](error_code e) { written = e; });
    ASSERT_TRUE(waitFor([&] { return written.has_value(); })) << "timed out";
    ASSERT_FALSE(*written);
    const std::string binary = bytesCounting(1000);
    // Cleared so that the next wait does not take the first write's result for the second's.
    written.reset();
    stream_->asyncWrite(bytesOf(binary), false, [&](error_code e) { written = e; });
    ASSERT_TRUE(waitFor([&] { return written.has_value(); })) << "timed out";
    ASSERT_FALSE(*written);

    // Both writes have completed before the peer reads anything, so this also checks their order.
    // takeFrame has removed the mask, so the payloads compare directly with what was written.
    for (const auto& [opcode, payload] :
         std::vector<std::pair<std::uint8_t, std::string>>{{kText, text}, {kBinary, binary}}) {
        const std::optional<WireFrame> frame = peer_->nextFrame();
        ASSERT_TRUE(frame);
        EXPECT_TRUE(frame->masked);
        EXPECT_TRUE(frame->fin);
        EXPECT_EQ(frame->opcode, opcode);
        EXPECT_EQ(frame->payload, payload);
    }
}

TEST_F(TlsWebSocketStreamFramesTest, ClientWithoutASubprotocolNamedHasNone) {
    const error_code handshake =
        openClientRole([](const std::string& key) { return switchingProtocols(key); });
    ASSERT_FALSE(handshake) << handshake.message();
    EXPECT_EQ(stream_->chosenSubprotocol(), "");
}

TEST_F(TlsWebSocketStreamFramesTest, ClientRefusesAWrongAcceptKey) {
    const error_code handshake = openClientRole(
        [](const std::string&) { return switchingProtocols("not the key the client sent"); });
    EXPECT_EQ(handshake, wserror::error::bad_sec_accept) << handshake.message();
    EXPECT_FALSE(stream_->isOpen());
}

TEST_F(TlsWebSocketStreamFramesTest, ClientKeepsAFrameThatCameWithTheUpgradeAnswer) {
    const error_code handshake = openClientRole([](const std::string& key) {
        // Head and frames leave in one write, so the client may read past the blank line while it
        // is still in the handshake. Those bytes must reach the later reads. The mask is off
        // because here the peer is the server.
        return switchingProtocols(key) +
               encode({Frame{.payload = "early", .mask = std::nullopt},
                       Frame{.opcode = kBinary, .payload = "and more", .mask = std::nullopt}});
    });
    ASSERT_FALSE(handshake) << handshake.message();
    Read message = read();
    ASSERT_FALSE(*message.error) << message.error->message();
    EXPECT_EQ(message.bytes, "early");
    EXPECT_TRUE(message.text);
    message = read();
    ASSERT_FALSE(*message.error) << message.error->message();
    EXPECT_EQ(message.bytes, "and more");
    EXPECT_FALSE(message.text);
}

TEST_F(TlsWebSocketStreamFramesTest, ClientFailsAMaskedServerFrame) {
    const error_code handshake =
        openClientRole([](const std::string& key) { return switchingProtocols(key); });
    ASSERT_FALSE(handshake) << handshake.message();
    Read message;
    startRead(message);
    // The default mask, right for a client's frame, is the violation here, because the raw peer is
    // the server.
    peer_->send({Frame{.payload = "masked"}});
    const Ending ending = collectEnding();
    ASSERT_TRUE(waitFor([&] { return message.error.has_value(); })) << "timed out";
    EXPECT_EQ(*message.error, wserror::error::bad_masked_frame) << message.error->message();
    ASSERT_TRUE(ending.close) << "no close frame";
    EXPECT_EQ(ending.close->opcode, kClose);
    // Even the close frame that reports the error must be masked, as it comes from a client.
    EXPECT_TRUE(ending.close->masked);
    EXPECT_EQ(closeCodeOf(*ending.close), std::optional<std::uint16_t>(1002));
    EXPECT_EQ(ending.end, asio::error::eof) << "no close_notify: " << ending.end.message();
    EXPECT_FALSE(stream_->isOpen());
}

// --- closing -----------------------------------------------------------------------------

TEST_F(TlsWebSocketStreamFramesTest, PeersCloseIsAnsweredWithItsCode) {
    ASSERT_NO_FATAL_FAILURE(openServerRole());
    Read message;
    startRead(message);
    peer_->send({Frame{.opcode = kClose, .payload = closePayload(4001, "game over")}});
    const Ending ending = collectEnding();
    ASSERT_TRUE(waitFor([&] { return message.error.has_value(); })) << "timed out";
    // The read ends with `closed` and not with a message or a protocol error: this is an orderly
    // end that the peer asked for.
    EXPECT_EQ(*message.error, wserror::error::closed) << message.error->message();
    ASSERT_TRUE(ending.close) << "no close frame";
    EXPECT_EQ(ending.close->opcode, kClose);
    EXPECT_FALSE(ending.close->masked);
    EXPECT_EQ(closeCodeOf(*ending.close), std::optional<std::uint16_t>(4001));
    // The answer carries the code alone, not the peer's reason.
    EXPECT_EQ(ending.close->payload, closePayload(4001));
    EXPECT_EQ(ending.end, asio::error::eof) << ending.end.message();
    EXPECT_EQ(stream_->peerCloseCode(), std::optional<std::uint16_t>(4001));
    EXPECT_FALSE(stream_->isOpen());
}

TEST_F(TlsWebSocketStreamFramesTest, PeersCloseWithoutACodeLeavesNone) {
    ASSERT_NO_FATAL_FAILURE(openServerRole());
    Read message;
    startRead(message);
    peer_->send({Frame{.opcode = kClose, .payload = ""}});
    const Ending ending = collectEnding();
    ASSERT_TRUE(waitFor([&] { return message.error.has_value(); })) << "timed out";
    EXPECT_EQ(*message.error, wserror::error::closed) << message.error->message();
    ASSERT_TRUE(ending.close) << "no close frame";
    EXPECT_EQ(ending.close->opcode, kClose);
    // The answer is not empty as the peer's was: it names a normal closure.
    EXPECT_EQ(ending.close->payload, closePayload(1000));
    // The 1000 in the answer is the stream's own choice and must not be reported as a code the
    // peer gave.
    EXPECT_EQ(stream_->peerCloseCode(), std::nullopt);
    EXPECT_FALSE(stream_->isOpen());
}

TEST_F(TlsWebSocketStreamFramesTest, OwnCloseCompletesOnceThePeerAnswers) {
    // Without a pending read, the closing itself has to take in the peer's answer. With one, the
    // read and the close are both waiting for that same frame, and both must complete.
    for (const bool readPending : {false, true}) {
        SCOPED_TRACE(readPending ? "with a read pending" : "with no read pending");
        ASSERT_NO_FATAL_FAILURE(openServerRole());
        Read message;
        if (readPending) {
            startRead(message);
            // Lets the read get under way before the close starts.
            runFor(10ms);
        }
        std::optional<error_code> closed;
        // The completion has to wait for two things from the peer, first its close frame and then
        // its close_notify. The test withholds each in turn and checks in between that `closed` is
        // still empty.
        stream_->asyncClose(1000, [&](error_code e) { closed = e; });
        const std::optional<WireFrame> close = peer_->nextFrame();
        ASSERT_TRUE(close);
        EXPECT_EQ(close->opcode, kClose);
        EXPECT_FALSE(close->masked);
        EXPECT_EQ(close->payload, closePayload(1000));
        // Gives a completion that comes too early the time to show itself; checking at once would
        // prove little.
        runFor(20ms);
        EXPECT_FALSE(closed.has_value()) << "closed before the peer answered";

        peer_->send({Frame{.opcode = kClose, .payload = closePayload(1000)}});
        // The stream's close_notify may come without ours, so the peer can read to the end before
        // it shuts down its own side.
        const error_code end = peer_->readToEnd();
        EXPECT_EQ(end, asio::error::eof) << "no close_notify: " << end.message();
        EXPECT_EQ(peer_->received(), "") << "more after the close frame";
        runFor(20ms);
        EXPECT_FALSE(closed.has_value()) << "closed before the peer's close_notify";
        peer_->shutdown();
        ASSERT_TRUE(waitFor([&] { return closed.has_value(); })) << "timed out";
        EXPECT_FALSE(*closed) << closed->message();
        if (readPending) {
            ASSERT_TRUE(waitFor([&] { return message.error.has_value(); })) << "timed out";
            // The read ends with the closing handshake it saw through.
            EXPECT_EQ(*message.error, wserror::error::closed) << message.error->message();
        }
        EXPECT_EQ(stream_->peerCloseCode(), std::optional<std::uint16_t>(1000));
        EXPECT_FALSE(stream_->isOpen());
        peer_.reset();
        stream_.reset();
    }
}

// --- writing -------------------------------------------------------------------------------

TEST_F(TlsWebSocketStreamFramesTest, WrittenFramesAndBatchesKeepTheirShapeAndOrder) {
    ASSERT_NO_FATAL_FAILURE(openServerRole());
    std::optional<error_code> written;
    const std::vector<std::string> pieces{"first ", "middle ", "last"};
    for (std::size_t i = 0; i < pieces.size(); ++i) {
        written.reset();
        // The two flags are text and then final, so just the last piece ends the message. The next
        // frame is not written until the previous one has completed.
        stream_->asyncWriteFrame(bytesOf(pieces[i]), true, i + 1 == pieces.size(),
                                 [&](error_code e) { written = e; });
        ASSERT_TRUE(waitFor([&] { return written.has_value(); })) << "timed out";
        ASSERT_FALSE(*written) << written->message();
    }
    for (std::size_t i = 0; i < pieces.size(); ++i) {
        const std::optional<WireFrame> frame = peer_->nextFrame();
        ASSERT_TRUE(frame);
        // The text flag was passed for each piece, yet only the first frame may carry the text
        // opcode.
        EXPECT_EQ(frame->opcode, i == 0 ? kText : kContinuation);
        EXPECT_EQ(frame->fin, i + 1 == pieces.size());
        EXPECT_FALSE(frame->masked);
        EXPECT_EQ(frame->payload, pieces[i]);
    }

    // A long message may leave in several frames; it must come whole and in order.
    const std::string longMessage = bytesCounting(10000);
    written.reset();
    stream_->asyncWrite(bytesOf(longMessage), false, [&](error_code e) { written = e; });
    ASSERT_TRUE(waitFor([&] { return written.has_value(); })) << "timed out";
    ASSERT_FALSE(*written) << written->message();
    std::string joined;
    // Runs until a frame with FIN, however many there are. Should one fail to come, nextFrame
    // gives none and the assertion ends the loop.
    for (bool first = true;; first = false) {
        const std::optional<WireFrame> frame = peer_->nextFrame();
        ASSERT_TRUE(frame);
        EXPECT_EQ(frame->opcode, first ? kBinary : kContinuation);
        EXPECT_FALSE(frame->masked);
        joined += frame->payload;
        if (frame->fin) {
            break;
        }
    }
    EXPECT_EQ(joined, longMessage);

    const std::string one = "one";
    const std::string two = bytesCounting(500);
    const std::string three = "three";
    // The flag says text or binary. Mixing the types and sizes shows that the messages of a batch
    // are neither merged nor reordered.
    const std::vector<OutgoingMessage> batch{
        {bytesOf(one), true}, {bytesOf(two), false}, {bytesOf(three), true}};
    written.reset();
    // One completion covers the whole batch.
    stream_->asyncWriteBatch(batch, [&](error_code e) { written = e; });
    ASSERT_TRUE(waitFor([&] { return written.has_value(); })) << "timed out";
    ASSERT_FALSE(*written) << written->message();
    for (const auto& [opcode, payload] : std::vector<std::pair<std::uint8_t, std::string>>{
             {kText, one}, {kBinary, two}, {kText, three}}) {
        const std::optional<WireFrame> frame = peer_->nextFrame();
        ASSERT_TRUE(frame);
        EXPECT_EQ(frame->opcode, opcode);
        // Unlike the long message above, each message of the batch must be a single final frame.
        EXPECT_TRUE(frame->fin);
        EXPECT_EQ(frame->payload, payload);
    }
}

}  // namespace
}  // namespace platform::net::websocket
