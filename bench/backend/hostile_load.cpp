// cloudd under hostile load, from outside: a cloudd child process on loopback, one
// attacking client (127.0.0.2) and another client (127.0.0.1) whose locator requests
// are timed during each flood against the same requests before it (the baseline).
//
//   1. 1,100 idle TCP connections under the common descriptor limit of 1024;
//   2. 1,500 slow TLS connections (handshake, then a head at a byte a second), first
//      as one peer among others (per-peer caps on), then with every one admitted;
//   3. the memory each idle TLS connection costs, and whether it is handed back;
//   4. wrong-password logins per second from one client, back-off off and on.
//
// Every phase is bounded (about 40 s in all) and stays on loopback. The attacker is
// 127.0.0.2 and cloudd runs with --limit-loopback, so that loopback addresses stand for
// distinct remote peers.
//
//   bench_backend_hostile [--help] [phase...]   (the phases' numbers; none: all four)

#include <sys/resource.h>

#include <algorithm>
#include <atomic>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/write.hpp>
#include <chrono>
#include <cstdio>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "backend/codec/codec.h"
#include "backend/tests/built_files.h"
#include "backend/tests/cloudd_process.h"
#include "backend/tests/https_client.h"
#include "backend/tests/seed_game.h"
#include "bench/common/arguments.h"
#include "bench/soak/process_usage.h"
#include "platform/net/tls/ssl_context.h"
#include "platform/testing/temp_directory.h"

namespace {

namespace asio = boost::asio;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using cloudd::testing::CloudProcess;
using cloudd::testing::CloudProcessOptions;

constexpr const char* kAttacker = "127.0.0.2";
constexpr const char* kOther = "127.0.0.1";

double msSince(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

double percentile(std::vector<double> values, double p) {
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    const auto at = static_cast<std::size_t>(p * static_cast<double>(values.size() - 1));
    return values[at];
}

// A cloudd of this build over a fresh data directory with the shipped seed.
class Cloud {
  public:
    Cloud(const std::vector<std::string>& args, std::optional<rlim_t> descriptors = {}) {
        CloudProcessOptions options;
        options.binary = cloudd::testing::builtClouddBinary();
        options.dataDir = dir_.path() / "data";
        options.seed = cloudd::testing::shippedSeedFile();
        options.logFile = dir_.path() / "cloudd.log";
        options.extraArgs = args;
        if (descriptors)
            options.descriptorLimit = rlimit{*descriptors, *descriptors};
        process_ = std::make_unique<CloudProcess>(options);
    }
    CloudProcess& operator*() { return *process_; }
    CloudProcess* operator->() { return process_.get(); }
    std::string url(const std::string& path) const {
        return "https://127.0.0.1:" + std::to_string(process_->port()) + path;
    }

  private:
    platform::testing::TempDirectory dir_;
    std::unique_ptr<CloudProcess> process_;
};

// The other client: fresh HTTPS connections to the locator, one after the other.
struct Served {
    int ok = 0;
    int failed = 0;
    std::vector<double> ms;
};

Served serveOther(Cloud& cloud, int requests) {
    Served served;
    for (int i = 0; i < requests; ++i) {
        const auto start = Clock::now();
        const auto reply = cloudd::testing::httpsRequest(cloud.url("/vantdevelopers/001-getvant3"),
                                                         cloud->caFile(), {}, false, kOther);
        (reply.status == 200 ? served.ok : served.failed) += 1;
        served.ms.push_back(msSince(start));
    }
    return served;
}

void printServed(const char* label, const Served& s, const Served& baseline) {
    const double p50 = percentile(s.ms, 0.5);
    const double base = percentile(baseline.ms, 0.5);
    std::printf("  %-34s %d/%zu served, p50 %.1f ms, max %.1f ms (%.2fx the baseline p50)\n", label,
                s.ok, s.ms.size(), p50, percentile(s.ms, 1.0), base > 0 ? p50 / base : 0.0);
}

// The attacker: many connections from one address, each driven by `Mode`, with the
// time each was held until the server ended it.
class Flood {
  public:
    enum class Mode { idleTcp, tlsIdle, tlsSlowHead };

    Flood(std::uint16_t port, const std::filesystem::path& ca, Mode mode, int count)
        : tls_(platform::net::tls::makeClientContext(ca)), mode_(mode), count_(count) {
        for (int i = 0; i < count; ++i)
            conns_.push_back(std::make_shared<Conn>(ioc_, tls_));
        const asio::ip::tcp::endpoint server(asio::ip::make_address("127.0.0.1"), port);
        for (auto& c : conns_)
            start(c, server);
        for (int t = 0; t < 2; ++t)
            threads_.emplace_back([this] { ioc_.run(); });
    }
    ~Flood() { stop(); }

    // Waits until every connection is established or refused (bounded).
    void waitUntilSettled(std::chrono::milliseconds bound) {
        const auto deadline = Clock::now() + bound;
        while (Clock::now() < deadline && settled_.load() < count_)
            std::this_thread::sleep_for(20ms);
    }
    // Waits until the server has ended every connection (bounded); false if some live.
    bool waitUntilAllEnded(std::chrono::milliseconds bound) {
        const auto deadline = Clock::now() + bound;
        while (Clock::now() < deadline && ended_.load() < count_)
            std::this_thread::sleep_for(50ms);
        return ended_.load() >= count_;
    }
    void stop() {
        // On each connection's strand: a read that just completed may be starting the
        // next one on the other thread.
        for (auto& c : conns_) {
            asio::post(c->stream.get_executor(), [c] {
                boost::system::error_code ignored;
                c->stream.lowest_layer().close(ignored);
                c->timer.cancel();
            });
        }
        for (auto& t : threads_)
            t.join();
        threads_.clear();
    }

    struct Summary {
        int refusedAtOnce = 0;  // ended within 500 ms of connecting, before any handshake
        int held = 0;           // established and kept
        int stillOpen = 0;
        std::vector<double> heldMs;  // how long the server kept the held ones
    };
    Summary summary() {
        std::lock_guard lock(mutex_);
        Summary s;
        for (const auto& c : conns_) {
            if (!c->endedAt) {
                ++s.stillOpen;
            } else if (!c->handshaken && *c->endedAt - c->connectedAt < 500ms &&
                       mode_ != Mode::idleTcp) {
                ++s.refusedAtOnce;
            } else if (mode_ == Mode::idleTcp && c->reset) {
                ++s.refusedAtOnce;
            } else {
                ++s.held;
                s.heldMs.push_back(
                    std::chrono::duration<double, std::milli>(*c->endedAt - c->connectedAt)
                        .count());
            }
        }
        return s;
    }

  private:
    struct Conn {
        Conn(asio::io_context& ioc, asio::ssl::context& tls)
            : stream(asio::make_strand(ioc), tls), timer(stream.get_executor()) {}
        asio::ssl::stream<asio::ip::tcp::socket> stream;
        asio::steady_timer timer;
        Clock::time_point connectedAt{};
        std::optional<Clock::time_point> endedAt;
        bool handshaken = false;
        bool reset = false;
        std::size_t sent = 0;
        char byte = 0;
    };

    void ended(const std::shared_ptr<Conn>& c, const boost::system::error_code& ec) {
        std::lock_guard lock(mutex_);
        if (c->endedAt)
            return;
        c->endedAt = Clock::now();
        c->reset = ec == asio::error::connection_reset;
        ended_.fetch_add(1);
    }

    void settle() { settled_.fetch_add(1); }

    // Reads on until the server ends the connection.
    void watch(const std::shared_ptr<Conn>& c) {
        c->stream.next_layer().async_read_some(
            asio::buffer(&c->byte, 1), [this, c](boost::system::error_code ec, std::size_t) {
                if (ec)
                    return ended(c, ec);
                watch(c);
            });
    }

    void start(const std::shared_ptr<Conn>& c, const asio::ip::tcp::endpoint& server) {
        auto& socket = c->stream.next_layer();
        socket.open(asio::ip::tcp::v4());
        socket.bind({asio::ip::make_address(kAttacker), 0});
        socket.async_connect(server, [this, c](boost::system::error_code ec) {
            c->connectedAt = Clock::now();
            if (ec) {
                settle();
                return ended(c, ec);
            }
            if (mode_ == Mode::idleTcp) {
                settle();
                return watch(c);
            }
            c->stream.async_handshake(asio::ssl::stream_base::client,
                                      [this, c](boost::system::error_code e) {
                                          settle();
                                          if (e)
                                              return ended(c, e);
                                          c->handshaken = true;
                                          if (mode_ == Mode::tlsSlowHead)
                                              dribble(c);
                                          // TLS records the server still sends are read raw.
                                          watch(c);
                                      });
        });
    }

    // A byte of a request head every second.
    void dribble(const std::shared_ptr<Conn>& c) {
        static const std::string head = "GET /vantdevelopers/001-getvant3 HTTP/1.1\r\nHost: x\r\n";
        c->timer.expires_after(1s);
        c->timer.async_wait([this, c](boost::system::error_code ec) {
            if (ec || c->endedAt)
                return;
            const char* next = &head[c->sent++ % head.size()];
            asio::async_write(c->stream, asio::buffer(next, 1),
                              [this, c](boost::system::error_code e, std::size_t) {
                                  if (!e)
                                      dribble(c);
                              });
        });
    }

    asio::io_context ioc_;
    asio::ssl::context tls_;
    Mode mode_;
    int count_;
    std::vector<std::shared_ptr<Conn>> conns_;
    std::vector<std::thread> threads_;
    std::mutex mutex_;  // guards the connections' end records; a leaf lock
    std::atomic<int> settled_{0};
    std::atomic<int> ended_{0};
};

void printFlood(const char* label, const Flood::Summary& s) {
    std::printf("  %-34s %d refused at once, %d held (for p50 %.2f s, max %.2f s), %d still open\n",
                label, s.refusedAtOnce, s.held, percentile(s.heldMs, 0.5) / 1000,
                percentile(s.heldMs, 1.0) / 1000, s.stillOpen);
}

void idleTcpFlood() {
    std::printf("1. 1,100 idle TCP connections, descriptor limit 1024\n");
    Cloud cloud({"--limit-loopback"}, 1024);
    const Served baseline = serveOther(cloud, 20);
    Flood flood(cloud->port(), cloud->caFile(), Flood::Mode::idleTcp, 1100);
    flood.waitUntilSettled(5s);
    std::this_thread::sleep_for(300ms);
    const Served during = serveOther(cloud, 20);
    printServed("other client, baseline", baseline, baseline);
    printServed("other client, during the flood", during, baseline);
    flood.waitUntilAllEnded(10s);
    printFlood("attacker", flood.summary());
}

void slowTlsFlood(bool limitLoopback) {
    std::printf("2%s. 1,500 slow TLS connections (a head byte a second), %s\n",
                limitLoopback ? "a" : "b",
                limitLoopback ? "per-peer caps on" : "every one admitted (loopback excepted)");
    std::vector<std::string> args;
    if (limitLoopback)
        args.push_back("--limit-loopback");
    Cloud cloud(args);
    const Served baseline = serveOther(cloud, 20);
    const auto start = Clock::now();
    Flood flood(cloud->port(), cloud->caFile(), Flood::Mode::tlsSlowHead, 1500);
    flood.waitUntilSettled(20s);
    const Served during = serveOther(cloud, 20);
    printServed("other client, baseline", baseline, baseline);
    printServed("other client, during the flood", during, baseline);
    const bool allEnded = flood.waitUntilAllEnded(30s);
    printFlood("attacker", flood.summary());
    std::printf("  %-34s %s after %.1f s (deadline: TLS 5 s, then the head 5 s)\n",
                "every slow connection cut", allEnded ? "yes" : "NO", msSince(start) / 1000);
}

void idleMemory() {
    constexpr int kIdle = 1000;
    std::printf("3. memory of %d idle TLS connections (handshake done, no request)\n", kIdle);
    Cloud cloud({"--request-timeout-ms", "60000"});
    serveOther(cloud, 5);
    std::this_thread::sleep_for(500ms);
    const soak::ProcessUsage before = soak::usageOf(cloud->pid());
    std::optional<soak::ProcessUsage> during;
    {
        Flood flood(cloud->port(), cloud->caFile(), Flood::Mode::tlsIdle, kIdle);
        flood.waitUntilSettled(30s);
        std::this_thread::sleep_for(500ms);
        during = soak::usageOf(cloud->pid());
        const Flood::Summary s = flood.summary();
        std::printf("  %-34s %d\n", "held", s.held + s.stillOpen);
    }
    // The server notices the closes, and hands memory back within its check interval.
    std::this_thread::sleep_for(5s);
    const soak::ProcessUsage after = soak::usageOf(cloud->pid());
    std::printf("  %-34s %ld kB before, %ld kB with them, %ld kB after they left\n", "cloudd VmRSS",
                before.rssKb, during->rssKb, after.rssKb);
    std::printf("  %-34s %.1f kB\n", "per idle connection",
                static_cast<double>(during->rssKb - before.rssKb) / kIdle);
    std::printf("  %-34s %.0f%% of what they took (after/before %.2fx)\n", "handed back",
                100.0 * static_cast<double>(during->rssKb - after.rssKb) /
                    static_cast<double>(std::max(1L, during->rssKb - before.rssKb)),
                static_cast<double>(after.rssKb) / static_cast<double>(before.rssKb));
}

struct LoginRate {
    int verdicts = 0;  // logins the hub answered (each a password check, or a refusal)
    int refusedUpgrades = 0;
    double seconds = 0;
};

// Wrong logins of user ids that name no one, one after the other, from one client.
LoginRate spray(Cloud& cloud, const cloudd::testing::SeedGame& game, std::chrono::seconds span) {
    LoginRate rate;
    const auto start = Clock::now();
    for (int i = 0; Clock::now() - start < span; ++i) {
        try {
            const auto verdict = cloudd::testing::messagingLogin(
                cloud->port(), cloud->caFile(), "guess" + std::to_string(i), "password1",
                game.gguid, game.certificate, kAttacker);
            rate.verdicts += verdict.accepted ? 0 : 1;
        } catch (const std::exception&) {
            ++rate.refusedUpgrades;  // 429 at the upgrade
        }
    }
    rate.seconds = msSince(start) / 1000;
    return rate;
}

void wrongLogins() {
    std::printf("4. wrong-password logins from one client, 3 s each\n");
    const auto game = cloudd::testing::readSeedGame(cloudd::testing::shippedSeedFile());
    LoginRate off;
    {
        Cloud cloud({"--limit-loopback", "--backoff-ms", "0"});
        off = spray(cloud, game, 3s);
    }
    LoginRate on;
    bool victimLockedOut = false;
    {
        Cloud cloud({"--limit-loopback"});
        on = spray(cloud, game, 3s);
        // One account guessed at: after its free failures the right password fails too.
        const std::string code = cloudd::codec::gameCode(game.gguid, game.certificate);
        cloudd::testing::httpsRequest(
            cloud.url("/gameservice/004-playerregister?gguid=" + game.gguid + "&gamecode=" + code +
                      "&userid=victim&password=Right-pass1&email="),
            cloud->caFile());
        for (int i = 0; i < 6; ++i) {
            cloudd::testing::messagingLogin(cloud->port(), cloud->caFile(), "victim", "wrong",
                                            game.gguid, game.certificate, "127.0.0.3");
        }
        victimLockedOut = !cloudd::testing::messagingLogin(cloud->port(), cloud->caFile(), "victim",
                                                           "Right-pass1", game.gguid,
                                                           game.certificate, "127.0.0.4")
                               .accepted;
    }
    const double offRate = off.verdicts / off.seconds;
    const double onRate = on.verdicts / on.seconds;
    std::printf("  %-34s %.0f password checks/s\n", "back-off off", offRate);
    std::printf("  %-34s %.1f password checks/s (%d in %.1f s), %d upgrades refused (429)\n",
                "back-off on (defaults)", onRate, on.verdicts, on.seconds, on.refusedUpgrades);
    std::printf("  %-34s %.4fx\n", "ratio on/off", offRate > 0 ? onRate / offRate : 0.0);
    std::printf("  %-34s %s\n", "right password after 6 wrong ones",
                victimLockedOut ? "refused while the account waits" : "ACCEPTED");
}

}  // namespace

int main(int argc, char** argv) {
    const bench::Arguments args(
        argc, argv,
        "bench_backend_hostile: floods of idle, slow and wrong-login connections against a "
        "cloudd child on loopback, another client timed beside them\n"
        "Usage: bench_backend_hostile [phase...]\n"
        "  phases: 1 idle TCP, 2 slow TLS, 3 idle memory, 4 wrong logins (none: all)\n",
        {}, 4);
    std::vector<int> phases;
    for (std::size_t i = 0; i < 4; ++i) {
        const int phase = static_cast<int>(args.number(i, 0, 1));
        if (phase > 4) {
            std::fprintf(stderr, "bench_backend_hostile: no phase %d (1 to 4)\n", phase);
            return 2;
        }
        if (phase > 0) {
            phases.push_back(phase);
        }
    }
    const auto runs = [&](int phase) {
        return phases.empty() || std::find(phases.begin(), phases.end(), phase) != phases.end();
    };
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    rlimit limit{};
    getrlimit(RLIMIT_NOFILE, &limit);
    limit.rlim_cur = limit.rlim_max;
    setrlimit(RLIMIT_NOFILE, &limit);
    if (runs(1)) {
        idleTcpFlood();
    }
    if (runs(2)) {
        slowTlsFlood(true);
        slowTlsFlood(false);
    }
    if (runs(3)) {
        idleMemory();
    }
    if (runs(4)) {
        wrongLogins();
    }
    return 0;
}
