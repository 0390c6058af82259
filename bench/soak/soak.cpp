// Soak driver: N SDK connections (default 1000) log in to a cloudd started on
// loopback and each sends private messages to the next one round a ring at a fixed
// rate for a set time (default 60 s). Prints messages sent, delivered, lost, the
// p50/p99 latency, and cloudd's memory (VmRSS, VmHWM) and CPU over the run.
//
//   cloud_soak [--connections N] [--seconds S] [--rate MESSAGES_PER_SECOND_EACH]

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "backend/codec/codec.h"
#include "platform/engine/headless_runner.h"
#include "platform/net/http/blocking_request.h"
#include "platform/net/tls/trust.h"
#include "sdk/core/cloud_game.h"
#include "sdk/core/launch_hooks.h"
#include "sdk/messaging/connection_sends.h"
#include "sdk/messaging/vant_install.h"
#include "sdk/messaging/webapi_login_services.h"
#include "sdk/webapi/uwww.h"
#include "tests/integration/cloudd_runner.h"

namespace {

using Clock = std::chrono::steady_clock;

struct Options {
    int connections = 1000;
    double seconds = 60;
    double rate = 1;  // messages per second per connection
};

Options parse(int argc, char** argv) {
    Options options;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string name = argv[i];
        if (name == "--connections") {
            options.connections = std::max(2, std::atoi(argv[i + 1]));
        } else if (name == "--seconds") {
            options.seconds = std::max(1.0, std::atof(argv[i + 1]));
        } else if (name == "--rate") {
            options.rate = std::max(0.1, std::atof(argv[i + 1]));
        } else {
            std::fprintf(stderr, "unknown option %s\n", name.c_str());
            std::exit(2);
        }
    }
    return options;
}

struct ServerUsage {
    long rssKb = 0;
    long hwmKb = 0;
    double cpuSeconds = 0;
};

ServerUsage usageOf(pid_t pid) {
    ServerUsage usage;
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);) {
        if (line.rfind("VmRSS:", 0) == 0) {
            usage.rssKb = std::atol(line.c_str() + 6);
        } else if (line.rfind("VmHWM:", 0) == 0) {
            usage.hwmKb = std::atol(line.c_str() + 6);
        }
    }
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    // Fields after the command name in parentheses; utime and stime are the 14th and 15th.
    std::istringstream rest(text.substr(text.rfind(')') + 2));
    std::string field;
    double ticks = 0;
    for (int i = 3; i <= 15 && rest >> field; ++i) {
        if (i == 14 || i == 15) {
            ticks += std::atof(field.c_str());
        }
    }
    usage.cpuSeconds = ticks / static_cast<double>(sysconf(_SC_CLK_TCK));
    return usage;
}

struct Connection {
    std::shared_ptr<cloud::CloudGame> game;
    bool completed = false;  // game thread
    int lost = 0;            // 905 reports; game thread
};

}  // namespace

int main(int argc, char** argv) {
    const Options options = parse(argc, argv);
    const auto& seed = integration::seedGame();
    char dirTemplate[] = "/tmp/cloud-soak-XXXXXX";
    if (mkdtemp(dirTemplate) == nullptr) {
        std::perror("mkdtemp");
        return 1;
    }
    const std::filesystem::path dir = dirTemplate;
    integration::CloudOptions cloudOptions;
    cloudOptions.dataDir = dir / "data";
    cloudOptions.logFile = dir / "cloudd.log";
    auto cloud = std::make_unique<integration::CloudRunner>(cloudOptions);
    platform::net::tls::setExtraCaFile(cloud->caFile());
    cloud::_UWWW_::instance().setwebapidomain("127.0.0.1:" + std::to_string(cloud->port()));
    cloud::_UWWW_::instance().setwebapidhttps(true);
    cloud::installVantClient({cloud::makeWebApiLoginServices(), {}});

    const std::string code = cloudd::codec::gameCode(seed.gguid, seed.certificate);
    const std::string password = "Soak" + cloudd::codec::randomHex(4);
    auto userOf = [](int i) { return "soak" + std::to_string(i); };
    for (int i = 0; i < options.connections; ++i) {
        const auto reply = platform::net::http::performRequest(platform::net::http::getRequest(
            "https://127.0.0.1:" + std::to_string(cloud->port()) +
            "/gameservice/004-playerregister?gguid=" + seed.gguid + "&gamecode=" + code +
            "&userid=" + userOf(i) + "&password=" + password + "&email="));
        if (reply.status != 200 || reply.body.find("<err") != std::string::npos) {
            std::fprintf(stderr, "registration %d failed\n", i);
            return 1;
        }
    }

    platform::engine::HeadlessRunner runner;
    std::vector<Connection> connections(static_cast<std::size_t>(options.connections));
    std::vector<double> latenciesMs;
    long delivered = 0;
    long garbled = 0;
    const auto loginStart = Clock::now();
    auto pump = [&] { runner.step(0.001); };
    // Log in batches, so the server sees bursts of 50 rather than all at once.
    const int batch = 50;
    for (int first = 0; first < options.connections; first += batch) {
        const int last = std::min(options.connections, first + batch);
        for (int i = first; i < last; ++i) {
            Connection& c = connections[static_cast<std::size_t>(i)];
            c.game = std::make_shared<cloud::CloudGame>(userOf(i), password, seed.gguid,
                                                        seed.certificate);
            c.game->onCompletion
                .attach([&c](std::int32_t, cloud::CloudGame&) { c.completed = true; })
                .release();
            c.game->onStateChanged
                .attach([&c](std::int32_t s, std::int32_t, cloud::CloudGame&) {
                    if (s == 905) {
                        ++c.lost;
                    }
                })
                .release();
            c.game->onPrivateMessageIn
                .attach([&](const std::string& msg, std::int32_t, cloud::CloudGame&) {
                    const auto at = msg.find('@');
                    if (at == std::string::npos) {
                        ++garbled;
                        return;
                    }
                    const long long sentNs = std::atoll(msg.c_str() + at + 1);
                    const long long nowNs = std::chrono::duration_cast<std::chrono::nanoseconds>(
                                                Clock::now().time_since_epoch())
                                                .count();
                    latenciesMs.push_back(static_cast<double>(nowNs - sentNs) / 1e6);
                    ++delivered;
                })
                .release();
            c.game->KelmLaunch();
        }
        const auto deadline = Clock::now() + std::chrono::seconds(60);
        while (Clock::now() < deadline &&
               !std::all_of(connections.begin() + first, connections.begin() + last,
                            [](const Connection& c) { return c.completed; })) {
            pump();
        }
    }
    int loggedIn = 0;
    for (const auto& c : connections) {
        loggedIn += c.completed && c.game->completionCode == 0 ? 1 : 0;
    }
    const double loginSeconds = std::chrono::duration<double>(Clock::now() - loginStart).count();
    std::printf("logged in: %d of %d in %.1f s\n", loggedIn, options.connections, loginSeconds);
    if (loggedIn != options.connections) {
        return 1;
    }

    // Traffic: connection i sends to i+1 at `rate` per second, starts spread over a second.
    const ServerUsage before = usageOf(cloud->pid());
    const auto trafficStart = Clock::now();
    const auto trafficEnd = trafficStart + std::chrono::duration_cast<Clock::duration>(
                                               std::chrono::duration<double>(options.seconds));
    const auto interval = std::chrono::duration_cast<Clock::duration>(
        std::chrono::duration<double>(1.0 / options.rate));
    std::vector<Clock::time_point> due(connections.size());
    for (std::size_t i = 0; i < due.size(); ++i) {
        due[i] = trafficStart + interval * static_cast<long>(i) / static_cast<long>(due.size());
    }
    long sent = 0;
    while (Clock::now() < trafficEnd) {
        const auto now = Clock::now();
        for (std::size_t i = 0; i < connections.size(); ++i) {
            if (due[i] <= now) {
                const auto& to = connections[(i + 1) % connections.size()];
                const long long ns = std::chrono::duration_cast<std::chrono::nanoseconds>(
                                         Clock::now().time_since_epoch())
                                         .count();
                cloud::PrivacySend(*connections[i].game, "soak@" + std::to_string(ns),
                                   to.game->poid());
                ++sent;
                due[i] += interval;
            }
        }
        pump();
    }
    // Drain what is still on its way.
    const auto drainEnd = Clock::now() + std::chrono::seconds(5);
    while (Clock::now() < drainEnd && delivered + garbled < sent) {
        pump();
    }
    const ServerUsage after = usageOf(cloud->pid());
    const double trafficSeconds = std::chrono::duration<double>(trafficEnd - trafficStart).count();
    int lostConnections = 0;
    for (const auto& c : connections) {
        lostConnections += c.lost;
    }

    std::sort(latenciesMs.begin(), latenciesMs.end());
    auto percentile = [&](double p) {
        if (latenciesMs.empty()) {
            return 0.0;
        }
        return latenciesMs[std::min(
            latenciesMs.size() - 1,
            static_cast<std::size_t>(p * static_cast<double>(latenciesMs.size())))];
    };
    std::printf("connections %d, %.0f s, %.1f messages/s each\n", options.connections,
                trafficSeconds, options.rate);
    std::printf("sent %ld, delivered %ld, lost %ld, garbled %ld, connections lost %d\n", sent,
                delivered, sent - delivered, garbled, lostConnections);
    std::printf("latency p50 %.2f ms, p99 %.2f ms, max %.2f ms\n", percentile(0.50),
                percentile(0.99), latenciesMs.empty() ? 0.0 : latenciesMs.back());
    std::printf("cloudd VmRSS %ld kB, VmHWM %ld kB, CPU %.1f s over %.0f s (%.0f%% of one core)\n",
                after.rssKb, after.hwmKb, after.cpuSeconds - before.cpuSeconds, trafficSeconds,
                100.0 * (after.cpuSeconds - before.cpuSeconds) / trafficSeconds);

    for (auto& c : connections) {
        c.game->Dispose();
    }
    connections.clear();
    cloud::setLaunchHooks({});
    cloud.reset();
    std::error_code ignored;
    std::filesystem::remove_all(dir, ignored);
    return sent == delivered ? 0 : 3;
}
