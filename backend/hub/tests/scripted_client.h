#pragma once
// A messaging client written against the wire format directly (Beast, not the SDK),
// driven step by step by a test. Every step runs the client's own io_context on the
// calling thread until it completes or its time limit passes; a read that timed out
// stays pending and is picked up by the next read.

#include <openssl/evp.h>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/websocket/rfc6455.hpp>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "backend/hub/packet.h"
#include "platform/net/tls/ssl_context.h"
#include "platform/net/websocket/tls_websocket_stream.h"
#include "platform/text/hex.h"

namespace cloudd::hub::testing {

using namespace std::chrono_literals;

class ScriptedClient {
  public:
    ScriptedClient(unsigned short port, const std::string& caPem)
        : port_(port), tls_(boost::asio::ssl::context::tls_client) {
        tls_.add_certificate_authority(boost::asio::buffer(caPem));
        tls_.set_verify_mode(boost::asio::ssl::verify_peer);
        ws_.emplace(io_.get_executor(), tls_);
    }

    // Connects, runs TLS and the WebSocket upgrade offering `subprotocol` (none when
    // empty). Returns the subprotocol the server chose, or std::nullopt on failure.
    std::optional<std::string> open(const std::string& subprotocol = "vant") {
        ws_->expiresAfter(5s);
        const bool connected = runStep(
            [&](auto handler) {
                ws_->asyncConnect({boost::asio::ip::tcp::endpoint(
                                      boost::asio::ip::make_address("127.0.0.1"), port_)},
                                  std::move(handler));
            },
            5s);
        std::string peerError;
        if (!connected ||
            !platform::net::tls::expectPeerName(ws_->tlsHandle(), "localhost", peerError)) {
            return std::nullopt;
        }
        const bool secured =
            runStep([&](auto handler) { ws_->asyncTlsHandshake(std::move(handler)); }, 5s);
        if (!secured) {
            return std::nullopt;
        }
        ws_->expiresNever();
        platform::net::websocket::HeaderList headers;
        if (!subprotocol.empty()) {
            headers.emplace_back("Sec-WebSocket-Protocol", subprotocol);
        }
        const bool upgraded = runStep(
            [&](auto handler) {
                ws_->asyncHandshake("localhost", "/", std::move(headers), std::move(handler));
            },
            5s);
        if (!upgraded) {
            return std::nullopt;
        }
        return ws_->chosenSubprotocol();
    }

    // The next message, or std::nullopt when none came within `limit` or the
    // connection ended (closed() tells which).
    std::optional<Bytes> read(std::chrono::milliseconds limit = 3s) {
        if (closed_) {
            return std::nullopt;
        }
        if (!readPending_) {
            readPending_ = true;
            readDone_ = false;
            ws_->asyncRead([this](boost::system::error_code e,
                                  platform::net::websocket::ReceivedMessage received) {
                readPending_ = false;
                readDone_ = true;
                if (e) {
                    closed_ = true;
                    return;
                }
                message_.assign(received.bytes.begin(), received.bytes.end());
            });
        }
        const auto deadline = std::chrono::steady_clock::now() + limit;
        while (!readDone_ && std::chrono::steady_clock::now() < deadline) {
            io_.restart();
            io_.run_for(10ms);
        }
        if (!readDone_ || closed_) {
            return std::nullopt;
        }
        readDone_ = false;
        return message_;
    }

    std::optional<std::string> readText(std::chrono::milliseconds limit = 3s) {
        auto bytes = read(limit);
        if (!bytes) {
            return std::nullopt;
        }
        return std::string(bytes->begin(), bytes->end());
    }

    // The next packet of command `cmd`, answering keep-alive probes and skipping other
    // probes on the way (they are counted).
    std::optional<Bytes> nextPacket(std::uint16_t cmd, std::chrono::milliseconds limit = 3s) {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        while (std::chrono::steady_clock::now() < deadline) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            auto packet = read(left);
            if (!packet) {
                return std::nullopt;
            }
            const std::uint16_t got = packet->size() >= 4 ? readU16(*packet, 2) : 0;
            if (got == cmd) {
                return packet;
            }
            if (got == command::keepAliveProbe) {
                ++keepAliveProbes_;
                if (answerKeepAlive) {
                    sendBinary(Bytes{0x04, 0x00, 0x81, 0x00});
                }
            } else if (got == command::delayProbe) {
                ++delayProbes_;
            } else {
                unexpected_.push_back(*packet);
            }
        }
        return std::nullopt;
    }

    // Reads (answering probes) until the server ends the connection; false when it is
    // still open after `limit`.
    bool waitClosedByServer(std::chrono::milliseconds limit = 3s) {
        nextPacket(0xffff, limit);
        return closed_;
    }

    bool sendText(const std::string& text) {
        return send(std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()),
                    true);
    }
    bool sendBinary(const Bytes& bytes) { return send(bytes, false); }
    // Writes `messages` as binary messages in one socket write; false when it failed.
    bool sendBinaryBurst(const std::vector<Bytes>& messages) {
        if (closed_) {
            return false;
        }
        std::vector<platform::net::websocket::OutgoingMessage> batch;
        for (const Bytes& message : messages) {
            batch.push_back({message, false});
        }
        return runStep([&](auto handler) { ws_->asyncWriteBatch(batch, std::move(handler)); }, 3s);
    }
    // Writes `bytes` as one binary message of `frames` frames, all empty but the last;
    // false when a write failed.
    bool sendFragmented(const Bytes& bytes, int frames) { return writeFrames(bytes, frames, true); }
    // Starts a binary message (or goes on with the one started) with `count` empty frames,
    // never its last one.
    bool sendEmptyFragments(int count) { return writeFrames({}, count, false); }

    // The login as the real client performs it. Returns the verdict text.
    std::optional<std::string> login(const std::string& userId, const std::string& password,
                                     const std::string& gguid,
                                     const std::vector<std::uint8_t>& cert) {
        auto challengeMessage = readText();
        if (!challengeMessage) {
            return std::nullopt;
        }
        challenge_ = challengeMessage->substr(0, challengeMessage->find('/'));
        sendText("{" + userId + "#" + gguid + "},{" + proofFor(challenge_, userId, password, cert) +
                 "}");
        return readText();
    }

    // The proof as the client computes it, written here from the login's definition
    // and independently of the server's code.
    static std::string proofFor(const std::string& challenge, const std::string& userId,
                                const std::string& password,
                                const std::vector<std::uint8_t>& cert) {
        const std::string h1 = sha256Hex(userId + password);
        const std::string h2 = sha256Hex(lower(h1));
        const std::string p1 = upper(sha256Hex("$" + challenge + "$" + h2));
        return upper(sha256Hex(p1 + platform::text::bytesToHex(cert)));
    }

    // A packet as the real client builds it, with its 37-byte preamble.
    static Bytes message(std::uint16_t cmd, std::uint32_t channel, const std::string& text,
                         std::uint16_t delay = 0) {
        static const std::string phrase =
            "\u0F00\u0F58\u0F4E\u0F72\u0F54\u0F51\u0F58\u0F7A\u0F67\u0F71\u0F74\u0F83";
        return makeChannelMessage(
            cmd, channel,
            std::span(reinterpret_cast<const std::uint8_t*>(phrase.data()), phrase.size()), delay,
            text);
    }
    static Bytes subscribe(std::uint32_t channel) {
        Bytes packet{0x08, 0x00, 0x10, 0x00};
        for (int shift = 0; shift < 32; shift += 8) {
            packet.push_back(static_cast<std::uint8_t>((channel >> shift) & 0xffU));
        }
        return packet;
    }
    // The text of a received channel message (the preamble skipped by its length).
    static std::string textOf(const Bytes& packet) {
        const std::size_t n = packet.at(8);
        return std::string(packet.begin() + static_cast<std::ptrdiff_t>(11 + n), packet.end());
    }

    void close() {
        if (closed_ || !ws_->isOpen()) {
            return;
        }
        ws_->asyncClose(boost::beast::websocket::close_code::normal,
                        [this](boost::system::error_code) { done_ = true; });
        runUntilDone(3s);
        closed_ = true;
    }
    // Drops the TCP connection without a closing handshake.
    void drop() {
        ws_->closeSocket();
        io_.restart();
        io_.run_for(10ms);
        closed_ = true;
    }

    bool closed() const { return closed_; }
    int keepAliveProbes() const { return keepAliveProbes_; }
    int delayProbes() const { return delayProbes_; }
    const std::vector<Bytes>& unexpected() const { return unexpected_; }
    const std::string& challenge() const { return challenge_; }
    bool answerKeepAlive = true;

  private:
    static std::string sha256Hex(const std::string& input) {
        std::uint8_t digest[EVP_MAX_MD_SIZE];
        unsigned int length = 0;
        EVP_Digest(input.data(), input.size(), digest, &length, EVP_sha256(), nullptr);
        return platform::text::bytesToHex(std::span(digest, length));
    }
    static std::string lower(std::string s) {
        for (char& c : s) {
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        }
        return s;
    }
    static std::string upper(std::string s) {
        for (char& c : s) {
            c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        }
        return s;
    }

    bool send(std::span<const std::uint8_t> bytes, bool text) {
        if (closed_) {
            return false;
        }
        return runStep([&](auto handler) { ws_->asyncWrite(bytes, text, std::move(handler)); }, 3s);
    }

    // Writes `frames` frames of one binary message one after the other, all empty but
    // the last, which carries `bytes` and ends the message when `end` is set.
    bool writeFrames(const Bytes& bytes, int frames, bool end) {
        if (closed_) {
            return false;
        }
        return runStep(
            [&](auto handler) {
                auto payload = std::make_shared<const Bytes>(bytes);
                auto left = std::make_shared<int>(frames);
                auto next = std::make_shared<std::function<void(boost::system::error_code)>>();
                *next = [this, payload, left, end, next, handler](boost::system::error_code e) {
                    if (e || *left == 0) {
                        auto finished = handler;
                        *next = nullptr;  // ends the cycle through the shared function
                        finished(e);
                        return;
                    }
                    --*left;
                    const bool last = end && *left == 0;
                    ws_->asyncWriteFrame(
                        last ? std::span<const std::uint8_t>(*payload)
                             : std::span<const std::uint8_t>(),
                        false, last, [next](boost::system::error_code error) { (*next)(error); });
                };
                (*next)({});
            },
            5s);
    }

    // Starts one asynchronous operation through `start(handler)` and runs the loop until
    // it finished: true when it succeeded within `limit`. The outcome is shared with the
    // handler, which may still run after a time-out, during a later step.
    template <class Start>
    bool runStep(Start start, std::chrono::milliseconds limit) {
        auto ok = std::make_shared<bool>(false);
        start([this, ok](boost::system::error_code e, auto&&...) {
            *ok = !e;
            done_ = true;
        });
        return runUntilDone(limit) && *ok;
    }

    bool runUntilDone(std::chrono::milliseconds limit) {
        done_ = false;
        const auto deadline = std::chrono::steady_clock::now() + limit;
        while (!done_ && std::chrono::steady_clock::now() < deadline) {
            io_.restart();
            io_.run_for(10ms);
        }
        return done_;
    }

    unsigned short port_;
    boost::asio::io_context io_;
    boost::asio::ssl::context tls_;
    std::optional<platform::net::websocket::TlsWebSocketStream> ws_;
    bool done_ = false;
    bool readPending_ = false;
    bool readDone_ = false;
    bool closed_ = false;
    Bytes message_;
    std::string challenge_;
    int keepAliveProbes_ = 0;
    int delayProbes_ = 0;
    std::vector<Bytes> unexpected_;
};

}  // namespace cloudd::hub::testing
