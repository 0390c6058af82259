// What the messaging client costs on top of the bare protocol: private-message
// throughput and round trip between two logged-in connections through a cloudd on a
// loopback port, once through the SDK (send queue, sender thread, dispatch thread,
// delivery on the game thread of a headless engine) and once through two raw TLS
// WebSocket clients writing and reading the same packets; then the memory of one idle
// connection either way, and the login itself. Prints each figure with its ratio SDK / raw,
// and the sender thread's wake-up alone, which an SDK round trip pays twice.
//
// Usage: bench_messaging [messages=2000] [round-trips=300] [idle-connections=10]

#include <signal.h>

#include <boost/asio/connect.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/ssl.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/beast/websocket/ssl.hpp>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <thread>

#include "backend/tests/built_files.h"
#include "backend/tests/cloudd_process.h"
#include "backend/tests/seed_game.h"
#include "bench/common/arguments.h"
#include "platform/engine/headless_runner.h"
#include "platform/log/log.h"
#include "platform/net/http/blocking_request.h"
#include "platform/net/tls/ssl_context.h"
#include "platform/net/tls/trust.h"
#include "platform/testing/temp_directory.h"
#include "platform/thread/auto_reset_event.h"
#include "sdk/core/cloud_game.h"
#include "sdk/core/tovrin_codec.h"
#include "sdk/entry_point.h"
#include "sdk/messaging/connection_sends.h"
#include "sdk/messaging/wire_format.h"

namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace ws = beast::websocket;
using Clock = std::chrono::steady_clock;

// Connection data shared by both sides. readSeed leaves port and caFile unset; main fills them in
// once cloudd is running, and nothing can connect before that.
struct Setting {
    std::string gguid;
    std::vector<std::uint8_t> certificate;
    std::uint16_t port = 0;
    std::filesystem::path caFile;
};

Setting readSeed() {
    const auto& game = cloudd::testing::shippedSeedGame();
    Setting s;
    s.gguid = game.gguid;
    s.certificate = game.certificate;
    return s;
}

// Creates one account through the web API and throws if that fails. The password is the same
// literal that RawClient::login and sdkLogin use, so all three have to change together.
void registerAccount(const Setting& s, const std::string& userid) {
    const auto reply = platform::net::http::performRequest(platform::net::http::getRequest(
        "https://127.0.0.1:" + std::to_string(s.port) +
        "/gameservice/004-playerregister?gguid=" + s.gguid +
        "&gamecode=" + cloud::_TovrinCodec_::FormalFormatGamecode(s.gguid, s.certificate) +
        "&userid=" + userid + "&password=Bench123&email="));
    // Status 200 alone does not count as success: a body containing "<err" is treated as a refusal
    // as well.
    if (reply.status != 200 || reply.body.find("<err") != std::string::npos) {
        throw std::runtime_error("registration failed: " + reply.error + reply.body);
    }
}

// Reads the resident size of the whole process, so callers work with differences between two
// readings. A line such as "VmRSS:   5120 kB" gives 5120, because stol skips the leading blanks
// and stops at the unit. Returns 0 when the line is not found.
long residentKilobytes() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmRSS:", 0) == 0) {
            return std::stol(line.substr(6));
        }
    }
    return 0;
}

// ---- the raw baseline: one synchronous TLS WebSocket per player ----

class RawClient {
  public:
    // Connects, then performs the TLS and WebSocket handshakes, all blocking. The Boost calls used
    // here take no error code, so a failure throws and no half-open client is left behind.
    explicit RawClient(const Setting& s)
        : context_(platform::net::tls::makeClientContext(s.caFile)), stream_(io_, context_) {
        asio::ip::tcp::resolver resolver(io_);
        beast::get_lowest_layer(stream_).connect(
            resolver.resolve("127.0.0.1", std::to_string(s.port)));
        std::string error;
        // Has to come before the TLS handshake, because the certificate is verified during it.
        platform::net::tls::expectPeerName(stream_.next_layer().native_handle(), "127.0.0.1",
                                           error);
        stream_.next_layer().handshake(asio::ssl::stream_base::client);
        // The decorator edits the upgrade request, so it must be installed before the WebSocket
        // handshake sends that request.
        stream_.set_option(ws::stream_base::decorator([](ws::request_type& request) {
            request.set(beast::http::field::sec_websocket_protocol, "vant");
        }));
        stream_.handshake("127.0.0.1:" + std::to_string(s.port), "/");
    }

    // The server speaks first: its challenge is read, answered with a proof built from the
    // password and certificate, and followed by a verdict. Call it once, before sendPrivate or
    // readPrivate. Returns the player id that others use as the channel to reach this client, and
    // throws on a refusal.
    std::uint32_t login(const Setting& s, const std::string& userid) {
        const std::string challenge = cloud::wire::challengeOf(readMessage());
        // The text or binary mode stays set on the stream until changed. The challenge answer goes
        // out as text, and the switch to binary below covers every later packet.
        stream_.text(true);
        stream_.write(asio::buffer(cloud::wire::challengeAnswer(
            userid, s.gguid,
            cloud::wire::challengeProof(challenge, userid, "Bench123", s.certificate))));
        stream_.binary(true);
        const auto verdict = readMessage();
        const std::string text(verdict.begin(), verdict.end());
        if (text.empty() || text[0] != '+') {
            throw std::runtime_error("raw login refused: " + text);
        }
        // "+status/ssn/srv/poid/token": the player id is field 3.
        std::size_t at = 0;
        // Each pass moves just past the next slash. In "+0/17/2/4711/abc" the position goes 3, 6,
        // 8, and the text up to the following slash is 4711.
        for (int field = 0; field < 3; ++field) {
            at = text.find('/', at) + 1;
        }
        return static_cast<std::uint32_t>(std::stoul(text.substr(at, text.find('/', at) - at)));
    }

    // Assembles the packet in the reused buffer_ and writes only the part that was filled. The
    // write blocks, and the stream is not thread-safe, so a client belongs to one thread at a
    // time; main and its helper threads each use their own.
    void sendPrivate(std::uint32_t channel, std::string_view message) {
        const std::size_t length = cloud::wire::writeChannelPacket(
            buffer_, cloud::wire::kChannelMessage, channel, preamble_, 0, message);
        stream_.write(asio::buffer(buffer_.data(), length));
    }

    // The text of the next channel message; keep-alive probes are answered on the way.
    std::string readPrivate() {
        // Blocks until a channel message comes. Packets that are neither a message nor a probe are
        // dropped, and probes are answered only while some caller is in this loop.
        while (true) {
            const auto packet = readMessage();
            const auto parsed = cloud::wire::parsePacket(packet);
            if (const auto* message = std::get_if<cloud::wire::ChannelMessage>(&parsed)) {
                return message->text;
            }
            if (std::holds_alternative<cloud::wire::KeepAliveProbe>(parsed)) {
                const auto answer = cloud::wire::keepAliveAnswer();
                stream_.write(asio::buffer(answer));
            }
        }
    }

  private:
    std::vector<std::uint8_t> readMessage() {
        // A flat_buffer keeps the message contiguous, so one pointer and a size are enough to copy
        // it out.
        beast::flat_buffer buffer;
        stream_.read(buffer);
        const auto* data = static_cast<const std::uint8_t*>(buffer.data().data());
        return std::vector<std::uint8_t>(data, data + buffer.size());
    }

    // Declaration order matters: stream_ is built from io_ and context_, so both must be
    // constructed before it and destroyed after it.
    asio::io_context io_;
    asio::ssl::context context_;
    ws::stream<beast::ssl_stream<beast::tcp_stream>> stream_;
    std::vector<std::uint8_t> preamble_ = cloud::wire::makePreamble();
    std::vector<std::uint8_t> buffer_ = std::vector<std::uint8_t>(cloud::wire::kAssemblyBufferSize);
};

// ---- the SDK ----

struct SdkPlayer {
    std::shared_ptr<cloud::CloudGame> game;
    std::int32_t completion = -1;
    std::size_t received = 0;
    bool echo = false;
    std::uint32_t echoTo = 0;
};

// Starts the client, then steps the engine itself until the completion handler has run, since
// delivery happens on the game thread and that is the calling thread. Throws on an error code, and
// also after 20 seconds, when the reported code is still -1.
std::unique_ptr<SdkPlayer> sdkLogin(platform::engine::HeadlessRunner& runner, const Setting& s,
                                    const std::string& userid) {
    auto player = std::make_unique<SdkPlayer>();
    SdkPlayer* p = player.get();
    p->game = std::make_shared<cloud::CloudGame>(userid, "Bench123", s.gguid, s.certificate);
    // Both handlers are attached before KelmLaunch, so no completion or message can arrive
    // unobserved.
    p->game->onCompletion
        .attach([p](std::int32_t code, cloud::CloudGame&) { p->completion = code; })
        .release();
    p->game->onPrivateMessageIn
        .attach([p](const std::string& msg, std::int32_t, cloud::CloudGame& game) {
            ++p->received;
            // The echo is sent from inside the handler, so the reply leaves during the same engine
            // step that delivered the message.
            if (p->echo) {
                cloud::PrivacySend(game, msg, p->echoTo);
            }
        })
        .release();
    p->game->KelmLaunch();
    const auto deadline = Clock::now() + std::chrono::seconds(20);
    while (p->completion < 0 && Clock::now() < deadline) {
        runner.step(0.001);
        // Pauses between steps instead of spinning. The wait is part of the login time that main
        // measures.
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    if (p->completion != 0) {
        throw std::runtime_error("SDK login failed with " + std::to_string(p->completion));
    }
    return player;
}

// How long a thread asleep on an AutoResetEvent, as the sender thread waits for the next
// message, takes to run once another thread sets it; `wakes` sets, `spacing` apart.
double wakeUpMicroseconds(std::size_t wakes, std::chrono::microseconds spacing) {
    platform::AutoResetEvent wake;
    platform::AutoResetEvent woke;
    Clock::time_point setAt;  // written before wake.set(), read after the wait returns
    Clock::duration total{};
    std::thread sleeper([&] {
        for (std::size_t i = 0; i < wakes; ++i) {
            wake.wait();
            // The delay is taken before woke.set(), so the way back to the caller is not counted.
            total += Clock::now() - setAt;
            woke.set();
        }
    });
    for (std::size_t i = 0; i < wakes; ++i) {
        // Gives the sleeper time to block again; without the pause it might still be running and
        // the set would cost less than a real wake-up.
        std::this_thread::sleep_for(spacing);
        setAt = Clock::now();
        wake.set();
        // Without this wait the next round could overwrite setAt while it is being read. Two sets
        // could also merge into one wake, leaving the sleeper short of a signal and the join
        // blocked.
        woke.wait();
    }
    sleeper.join();
    return std::chrono::duration<double, std::micro>(total).count() / static_cast<double>(wakes);
}

// The ratio reads differently by row: for times and memory above 1 means the SDK costs more, for
// throughput it means the SDK is faster. A raw value of zero or less prints 0.00 instead of
// dividing.
void report(const char* what, double sdk, double raw, const char* unit) {
    std::printf("%-34s sdk %12.1f %-9s raw %12.1f %-9s ratio sdk/raw %6.2f\n", what, sdk, unit, raw,
                unit, raw > 0 ? sdk / raw : 0.0);
}

}  // namespace

int main(int argc, char** argv) {
    const bench::Arguments args(argc, argv,
                                "bench_messaging: the messaging client against raw TLS "
                                "WebSocket clients through cloudd\nUsage: bench_messaging "
                                "[messages=2000] [round-trips=300] [idle-connections=10]\n",
                                {}, 3);
    const auto messages = static_cast<std::size_t>(args.number(0, 2000, 1));
    const auto roundTrips = static_cast<std::size_t>(args.number(1, 300, 1));
    const auto idle = static_cast<std::size_t>(args.number(2, 10, 1));
    platform::log::setConsoleEnabled(false);

    // Locals are destroyed in reverse order, so the directory outlasts the server process that
    // keeps its data in it, and the runner outlasts the SDK that holds a pointer to its engine.
    platform::testing::TempDirectory dir;
    cloudd::testing::CloudProcess cloud(dir.path() / "data", cloudd::testing::shippedSeedFile());
    Setting s = readSeed();
    s.port = cloud.port();
    s.caFile = cloud.caFile();
    platform::engine::HeadlessRunner runner;
    cloud::SdkSetup setup = cloud::defaultSdkSetup();
    setup.engine = &runner.engine();
    setup.webApiHost = "127.0.0.1:" + std::to_string(s.port);
    setup.extraCaFile = s.caFile;
    cloud::Sdk sdk = cloud::start(setup);
    // Every connection gets its own account, as the earlier ones stay logged in while later ones
    // are opened. Registering up front keeps it out of the login times.
    for (const char* user : {"sdka", "sdkb", "rawa", "rawb", "rawc", "rawd"}) {
        registerAccount(s, user);
    }
    for (std::size_t i = 0; i < idle; ++i) {
        registerAccount(s, "idlesdk" + std::to_string(i));
        registerAccount(s, "idleraw" + std::to_string(i));
    }
    const std::string text(64, 'm');

    // Throughput, SDK: every message sent from the game thread, counted where the
    // receiver's handler runs (its game thread, the same loop here).
    const auto sdkLoginStart = Clock::now();
    auto a = sdkLogin(runner, s, "sdka");
    auto b = sdkLogin(runner, s, "sdkb");
    // Two logins ran one after the other, so half the span is the mean of one.
    const auto sdkLoginTime = (Clock::now() - sdkLoginStart) / 2;
    const auto sdkStart = Clock::now();
    // The whole batch is sent before the engine steps again, so the receiver's handler counts
    // nothing until the loop below.
    for (std::size_t i = 0; i < messages; ++i) {
        cloud::PrivacySend(*a->game, text, b->game->poid());
    }
    // Gives up after 60 seconds. The throughput is then computed from what did arrive, and the
    // exit status becomes 1.
    while (b->received < messages && Clock::now() - sdkStart < std::chrono::seconds(60)) {
        runner.step(0.001);
    }
    const double sdkSeconds = std::chrono::duration<double>(Clock::now() - sdkStart).count();
    // Taken now because the round trips below go on raising b->received.
    const bool allArrived = b->received == messages;

    // Throughput, raw.
    const auto rawLoginStart = Clock::now();
    RawClient rawA(s);
    RawClient rawB(s);
    rawA.login(s, "rawa");
    const std::uint32_t rawBPoid = rawB.login(s, "rawb");
    const auto rawLoginTime = (Clock::now() - rawLoginStart) / 2;
    std::size_t rawReceived = 0;
    const auto rawStart = Clock::now();
    // Reads on a second thread while main writes, so the server can keep passing messages on and
    // full socket buffers do not stall the sender. Joining it marks the arrival of the last
    // message.
    std::thread reader([&] {
        while (rawReceived < messages) {
            rawB.readPrivate();
            ++rawReceived;
        }
    });
    for (std::size_t i = 0; i < messages; ++i) {
        rawA.sendPrivate(rawBPoid, text);
    }
    reader.join();
    const double rawSeconds = std::chrono::duration<double>(Clock::now() - rawStart).count();
    // The SDK's login also asks the web API for the server, the channel and the nickname.
    report("login", std::chrono::duration<double, std::milli>(sdkLoginTime).count(),
           std::chrono::duration<double, std::milli>(rawLoginTime).count(), "ms");
    report("private-message throughput", b->received / sdkSeconds, messages / rawSeconds, "msg/s");

    // Round trip, the receiver echoing from its handler (SDK) or from its reading thread
    // (raw). The two alternate in blocks, so that both see the same load of the machine.
    b->echo = true;
    b->echoTo = a->game->poid();
    // Starts again from zero because the round-trip loop compares this count with its own index.
    a->received = 0;
    RawClient echoA(s);
    RawClient echoB(s);
    const std::uint32_t echoAPoid = echoA.login(s, "rawc");
    const std::uint32_t echoBPoid = echoB.login(s, "rawd");
    std::thread echoer([&] {
        for (std::size_t i = 0; i < roundTrips; ++i) {
            // The argument is evaluated first, so this blocks for a ping and then returns its
            // text. It serves exactly roundTrips pings, the number the blocks below add up to.
            echoB.sendPrivate(echoAPoid, echoB.readPrivate());
        }
    });
    constexpr std::size_t kBlocks = 10;
    Clock::duration sdkTime{};
    Clock::duration rawTime{};
    std::size_t done = 0;
    const auto rttDeadline = Clock::now() + std::chrono::seconds(120);
    for (std::size_t block = 0; block < kBlocks; ++block) {
        // Multiplying before dividing makes the last block end exactly at roundTrips. With 25
        // round trips the ends are 2, 5, 7, 10, 12, 15, 17, 20, 22 and 25; with fewer than 10 some
        // blocks are simply empty.
        const std::size_t end = roundTrips * (block + 1) / kBlocks;
        const auto sdkBlockStart = Clock::now();
        for (std::size_t i = done; i < end; ++i) {
            cloud::PrivacySend(*a->game, "ping", b->game->poid());
            // The index runs on across blocks, so ping i is answered once the count reaches i + 1.
            // There is no sleep here, as it would be added to the measured latency.
            while (a->received <= i && Clock::now() < rttDeadline) {
                runner.step(0.001);
            }
        }
        // One reading closes the SDK half and opens the raw half, so no time falls between them.
        const auto rawBlockStart = Clock::now();
        sdkTime += rawBlockStart - sdkBlockStart;
        for (std::size_t i = done; i < end; ++i) {
            echoA.sendPrivate(echoBPoid, "ping");
            echoA.readPrivate();
        }
        rawTime += Clock::now() - rawBlockStart;
        done = end;
    }
    auto perRoundTrip = [&](Clock::duration total) {
        return std::chrono::duration<double, std::micro>(total).count() /
               static_cast<double>(roundTrips);
    };
    const double sdkRtt = perRoundTrip(sdkTime);
    const double rawRtt = perRoundTrip(rawTime);
    echoer.join();
    report("private-message round trip", sdkRtt, rawRtt, "us");
    // Each SDK round trip wakes a sender thread twice (one per direction); the raw clients
    // write on the thread that read.
    const double wakeUp = wakeUpMicroseconds(2000, std::chrono::microseconds(300));
    std::printf("  sender thread wake-up %.1f us; the round trip less two of them:\n", wakeUp);
    report("  round trip less the wake-ups", sdkRtt - 2 * wakeUp, rawRtt, "us");

    // Memory of one idle logged-in connection.
    const long before = residentKilobytes();
    std::vector<std::unique_ptr<SdkPlayer>> idlePlayers;
    for (std::size_t i = 0; i < idle; ++i) {
        idlePlayers.push_back(sdkLogin(runner, s, "idlesdk" + std::to_string(i)));
    }
    const long afterSdk = residentKilobytes();
    // The idle SDK players stay alive while these are created. Releasing them first would let the
    // raw clients reuse their memory and appear cheaper than they are.
    std::vector<std::unique_ptr<RawClient>> idleRaw;
    for (std::size_t i = 0; i < idle; ++i) {
        idleRaw.push_back(std::make_unique<RawClient>(s));
        idleRaw.back()->login(s, "idleraw" + std::to_string(i));
    }
    const long afterRaw = residentKilobytes();
    report("resident memory per idle connection",
           static_cast<double>(afterSdk - before) / static_cast<double>(idle),
           static_cast<double>(afterRaw - afterSdk) / static_cast<double>(idle), "KiB");

    // The games are disposed of first and the engine is stepped 50 more times, so that work left
    // for the game thread can run before the SDK shuts down. The SdkPlayer objects their handlers
    // point to still exist throughout.
    for (auto& p : idlePlayers) {
        p->game->Dispose();
    }
    a->game->Dispose();
    b->game->Dispose();
    for (int i = 0; i < 50; ++i) {
        runner.step(0.001);
    }
    sdk.shutdown();
    // The exit status reflects only whether the SDK throughput run delivered every message.
    return allArrived ? 0 : 1;
}
