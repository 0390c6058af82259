// Soak driver: N SDK connections (default 1000) log in to a cloudd started on
// loopback, enter scenes in groups (default 10 per scene), and for a set time (default
// 60 s) each sends, at a fixed rate, a private message to the next connection round a
// ring and a scene message to the other members of its scene. Prints, for private and
// scene messages apart, what was sent, owed, delivered and lost with the p50/p99/max
// latency; where the login time goes; and cloudd's memory (VmRSS, VmHWM) and CPU.
//
//   cloud_soak [--connections N] [--seconds S] [--rate MESSAGES_PER_SECOND_EACH]
//              [--scene-size MEMBERS]
//
// Exit status: 0 when every owed delivery arrived once, 3 when anything was lost or
// delivered twice or to the wrong connection, 1 when the set-up failed.
//
// The file runs in phases: register accounts, log in, enter scenes, traffic, report.

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "backend/codec/codec.h"
#include "backend/tests/built_files.h"
#include "backend/tests/cloudd_process.h"
#include "backend/tests/seed_game.h"
#include "bench/soak/delivery_tally.h"
#include "bench/soak/login_stages.h"
#include "bench/soak/process_usage.h"
#include "bench/soak/soak_message.h"
#include "platform/engine/headless_runner.h"
#include "platform/net/http/blocking_request.h"
#include "sdk/core/cloud_game.h"
#include "sdk/entry_point.h"
#include "sdk/messaging/connection_sends.h"
#include "sdk/scene/cloud_scene.h"

namespace {

using Clock = std::chrono::steady_clock;

struct Options {
    int connections = 1000;
    double seconds = 60;
    double rate = 1;     // messages per second per connection, of each kind
    int sceneSize = 10;  // connections per scene
    int serverThreads = 2;
};

void printUsage() {
    std::printf(
        "cloud_soak: N SDK connections log in to a cloudd started on loopback, enter scenes\n"
        "and send private and scene messages for a set time; prints what was sent,\n"
        "delivered and lost, the latency, the login stages and cloudd's memory and CPU.\n"
        "Exit status 0 when nothing was lost, 3 otherwise, 1 when set-up failed.\n\n"
        "  --connections N     connections (default 1000, at least 2)\n"
        "  --seconds S         traffic time (default 60)\n"
        "  --rate R            messages per second per connection, of each kind (default 1)\n"
        "  --scene-size N      connections per scene (default 10)\n"
        "  --server-threads N  cloudd's I/O threads (default 2)\n"
        "  --help              this text\n");
}

Options parse(int argc, char** argv) {
    Options options;
    for (int i = 1; i < argc; i += 2) {
        const std::string name = argv[i];
        if (name == "--help" || name == "-h") {
            printUsage();
            std::exit(0);
        }
        if (i + 1 >= argc) {
            std::fprintf(stderr, "option %s needs a value\n", name.c_str());
            std::exit(2);
        }
        if (name == "--connections") {
            options.connections = std::max(2, std::atoi(argv[i + 1]));
        } else if (name == "--seconds") {
            options.seconds = std::max(1.0, std::atof(argv[i + 1]));
        } else if (name == "--rate") {
            options.rate = std::max(0.1, std::atof(argv[i + 1]));
        } else if (name == "--scene-size") {
            options.sceneSize = std::max(2, std::atoi(argv[i + 1]));
        } else if (name == "--server-threads") {
            options.serverThreads = std::clamp(std::atoi(argv[i + 1]), 1, 64);
        } else {
            std::fprintf(stderr, "unknown option %s (see --help)\n", name.c_str());
            std::exit(2);
        }
    }
    return options;
}

std::int64_t nowNs() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch())
        .count();
}

double secondsSince(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

double ownCpuSeconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    auto seconds = [](const timeval& t) {
        return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6;
    };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

// Which connections talk to which: a private ring, and scenes of consecutive groups.
struct Topology {
    std::size_t connections;
    std::size_t sceneSize;

    std::size_t privateTarget(std::size_t i) const { return (i + 1) % connections; }
    std::size_t sceneOf(std::size_t i) const { return i / sceneSize; }
    std::size_t scenes() const { return (connections + sceneSize - 1) / sceneSize; }
    long sceneMembers(std::size_t scene) const {
        return static_cast<long>(std::min(sceneSize, connections - scene * sceneSize));
    }
    // Each run has its own database, so fixed scene GUIDs never meet old members.
    static std::string sceneGuid(std::size_t scene) {
        char text[48];
        std::snprintf(text, sizeof text, "5c3e0000-0000-4000-8000-%012zu", scene);
        return text;
    }
};

struct Connection {
    std::shared_ptr<cloud::CloudGame> game;
    std::shared_ptr<cloud::CloudScene> scene;
    bool completed = false;       // game thread
    bool sceneCompleted = false;  // game thread
    int lost = 0;                 // 905 reports; game thread
};

// Pumps the game loop until `done` holds or `limit` passes; whether it held.
template <class Done>
bool pumpUntil(platform::engine::HeadlessRunner& runner, Done done, Clock::duration limit) {
    const auto deadline = Clock::now() + limit;
    while (!done()) {
        if (Clock::now() >= deadline) {
            return false;
        }
        runner.step(0.001);
    }
    return true;
}

// Starts every connection in bursts of 50, so the server sees bursts rather than all at
// once, and pumps the game loop until each burst has finished (a minute at most).
template <class Start, class Finished>
void launchInBursts(platform::engine::HeadlessRunner& runner, std::vector<Connection>& connections,
                    Start start, Finished finished) {
    constexpr std::size_t kBurst = 50;
    for (std::size_t first = 0; first < connections.size(); first += kBurst) {
        const std::size_t last = std::min(connections.size(), first + kBurst);
        for (std::size_t i = first; i < last; ++i) {
            start(i, connections[i]);
        }
        pumpUntil(
            runner,
            [&] {
                return std::all_of(connections.begin() + static_cast<long>(first),
                                   connections.begin() + static_cast<long>(last), finished);
            },
            std::chrono::seconds(60));
    }
}

// Connections per completion code; -1 counts those that never finished.
template <class Code>
std::map<std::int32_t, int> completionCodes(const std::vector<Connection>& connections, Code code) {
    std::map<std::int32_t, int> counts;
    for (const auto& c : connections) {
        ++counts[code(c)];
    }
    return counts;
}

// False, after listing the codes, unless every connection completed with 0.
bool allSucceeded(const std::map<std::int32_t, int>& codes, std::size_t connections,
                  const char* what) {
    const auto succeeded = codes.find(0);
    if (succeeded != codes.end() && static_cast<std::size_t>(succeeded->second) == connections) {
        return true;
    }
    for (const auto& [completion, count] : codes) {
        std::fprintf(stderr, "%s completion %d: %d connections (-1: none)\n", what, completion,
                     count);
    }
    return false;
}

void printTally(const char* kind, const soak::TallySummary& s) {
    std::printf(
        "%-7s sent %ld, expected deliveries %ld, delivered %ld, lost %ld, duplicates %ld, "
        "strays %ld; latency p50 %.2f ms, p99 %.2f ms, max %.2f ms\n",
        kind, s.sent, s.expected, s.delivered, s.lost(), s.duplicates, s.strays, s.p50Ms, s.p99Ms,
        s.maxMs);
}

}  // namespace

int main(int argc, char** argv) {
    const Options options = parse(argc, argv);
    // Each report line leaves at once, so a run that ends abnormally keeps what it printed.
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    const Topology topology{static_cast<std::size_t>(options.connections),
                            static_cast<std::size_t>(options.sceneSize)};
    const auto& seed = cloudd::testing::shippedSeedGame();
    char dirTemplate[] = "/tmp/cloud-soak-XXXXXX";
    if (mkdtemp(dirTemplate) == nullptr) {
        std::perror("mkdtemp");
        return 1;
    }
    const std::filesystem::path dir = dirTemplate;
    cloudd::testing::CloudProcessOptions cloudOptions;
    cloudOptions.dataDir = dir / "data";
    cloudOptions.seed = cloudd::testing::shippedSeedFile();
    cloudOptions.logFile = dir / "cloudd.log";
    cloudOptions.ioThreads = options.serverThreads;
    auto cloud = std::make_unique<cloudd::testing::CloudProcess>(cloudOptions);
    platform::engine::HeadlessRunner runner;
    cloud::SdkSetup setup = cloud::defaultSdkSetup();
    setup.engine = &runner.engine();
    setup.webApiHost = "127.0.0.1:" + std::to_string(cloud->port());
    setup.extraCaFile = cloud->caFile();
    setup.threadJoinLimit = std::chrono::seconds(30);
    cloud::Sdk sdk = cloud::start(setup);
    // A run that failed keeps its directory, with cloudd's log, for a look afterwards.
    auto cleanUp = [&](bool keepDirectory = true) {
        sdk.shutdown();
        cloud.reset();
        if (keepDirectory) {
            std::printf("cloudd's data and log kept in %s\n", dir.c_str());
            return;
        }
        std::error_code ignored;
        std::filesystem::remove_all(dir, ignored);
    };

    // ---- register accounts ----
    const std::string code = cloudd::codec::gameCode(seed.gguid, seed.certificate);
    const std::string password = "Soak" + cloudd::codec::randomHex(4);
    auto userOf = [](std::size_t i) { return "soak" + std::to_string(i); };
    const auto registerStart = Clock::now();
    for (std::size_t i = 0; i < topology.connections; ++i) {
        const auto reply = platform::net::http::performRequest(platform::net::http::getRequest(
            "https://127.0.0.1:" + std::to_string(cloud->port()) +
            "/gameservice/004-playerregister?gguid=" + seed.gguid + "&gamecode=" + code +
            "&userid=" + userOf(i) + "&password=" + password + "&email="));
        if (reply.status != 200 || reply.body.find("<err") != std::string::npos) {
            std::fprintf(stderr, "registration %zu failed\n", i);
            cleanUp();
            return 1;
        }
    }
    std::printf("registered %zu accounts in %.1f s\n", topology.connections,
                secondsSince(registerStart));

    std::vector<Connection> connections(topology.connections);
    soak::DeliveryTally privateTally(topology.connections, [&](std::size_t from, std::size_t to) {
        return to == topology.privateTarget(from);
    });
    soak::DeliveryTally sceneTally(topology.connections, [&](std::size_t from, std::size_t to) {
        return from != to && topology.sceneOf(from) == topology.sceneOf(to);
    });
    // Checks an arrival at `receiver` against the sends of its kind.
    auto arrived = [&](std::size_t receiver, soak::MessageKind kind, const std::string& text) {
        soak::DeliveryTally& tally =
            kind == soak::MessageKind::privateMessage ? privateTally : sceneTally;
        const auto message = soak::parseMessage(text);
        if (!message || message->kind != kind) {
            tally.stray();
            return;
        }
        const double latencyMs = static_cast<double>(nowNs() - message->sentNs) / 1e6;
        tally.received(receiver, message->sender, message->sequence, latencyMs);
    };

    // ---- log in, in bursts of 50 so the server sees bursts rather than all at once ----
    soak::LoginStages stages(topology.connections);
    const soak::ProcessUsage serverBeforeLogin = soak::usageOf(cloud->pid());
    const double ownCpuBeforeLogin = ownCpuSeconds();
    const auto loginStart = Clock::now();
    launchInBursts(
        runner, connections,
        [&](std::size_t i, Connection& c) {
            c.game = std::make_shared<cloud::CloudGame>(userOf(i), password, seed.gguid,
                                                        seed.certificate);
            c.game->onCompletion
                .attach([&c, &stages, i](std::int32_t, cloud::CloudGame&) {
                    c.completed = true;
                    stages.reached(i, soak::LoginStages::kCompletion, Clock::now());
                })
                .release();
            c.game->onStateChanged
                .attach([&c, &stages, i](std::int32_t s, std::int32_t, cloud::CloudGame&) {
                    stages.reached(i, s, Clock::now());
                    if (s == 905) {
                        ++c.lost;
                    }
                })
                .release();
            c.game->onPrivateMessageIn
                .attach([&arrived, i](const std::string& msg, std::int32_t, cloud::CloudGame&) {
                    arrived(i, soak::MessageKind::privateMessage, msg);
                })
                .release();
            stages.launched(i, Clock::now());
            c.game->KelmLaunch();
        },
        [](const Connection& c) { return c.completed; });
    std::map<std::int32_t, int> loginCodes = completionCodes(connections, [](const Connection& c) {
        return c.completed ? c.game->completionCode() : -1;
    });
    const double loginSeconds = secondsSince(loginStart);
    const soak::ProcessUsage serverAfterLogin = soak::usageOf(cloud->pid());
    std::printf(
        "logged in: %d of %zu in %.1f s (%.1f per second); CPU over the logins: cloudd %.1f s, "
        "this process %.1f s\n",
        loginCodes[0], topology.connections, loginSeconds,
        static_cast<double>(loginCodes[0]) / loginSeconds,
        serverAfterLogin.cpuSeconds - serverBeforeLogin.cpuSeconds,
        ownCpuSeconds() - ownCpuBeforeLogin);
    std::printf("login stages as the game thread saw them (mean / max):\n");
    for (const auto& stage : stages.summary()) {
        std::printf("  %-34s %8.1f ms / %8.1f ms  (%ld)\n", stage.name.c_str(), stage.meanMs,
                    stage.maxMs, stage.count);
    }
    if (!allSucceeded(loginCodes, topology.connections, "login")) {
        cleanUp();
        return 1;
    }

    // ---- enter scenes, in bursts of 50 as well ----
    const auto sceneStart = Clock::now();
    launchInBursts(
        runner, connections,
        [&](std::size_t i, Connection& c) {
            c.scene = std::make_shared<cloud::CloudScene>(c.game,
                                                          Topology::sceneGuid(topology.sceneOf(i)));
            c.scene->onCompletion
                .attach([&c](std::int32_t, cloud::CloudScene&) { c.sceneCompleted = true; })
                .release();
            c.scene->onMessageIn
                .attach([&arrived, i](const std::string& msg, std::int32_t, cloud::CloudScene&) {
                    arrived(i, soak::MessageKind::sceneMessage, msg);
                })
                .release();
            c.scene->Launch();
        },
        [](const Connection& c) { return c.sceneCompleted; });
    std::map<std::int32_t, int> sceneCodes = completionCodes(connections, [](const Connection& c) {
        return c.sceneCompleted ? c.scene->completionCode() : -1;
    });
    std::printf("entered %zu scenes of up to %zu: %d of %zu connections in %.1f s\n",
                topology.scenes(), topology.sceneSize, sceneCodes[0], topology.connections,
                secondsSince(sceneStart));
    if (!allSucceeded(sceneCodes, topology.connections, "scene")) {
        cleanUp();
        return 1;
    }

    // ---- traffic: each connection sends one private and one scene message per interval;
    // the first sends are spread over one interval ----
    const soak::ProcessUsage before = soak::usageOf(cloud->pid());
    const auto trafficStart = Clock::now();
    const auto trafficEnd = trafficStart + std::chrono::duration_cast<Clock::duration>(
                                               std::chrono::duration<double>(options.seconds));
    const auto interval = std::chrono::duration_cast<Clock::duration>(
        std::chrono::duration<double>(1.0 / options.rate));
    std::vector<Clock::time_point> due(connections.size());
    for (std::size_t i = 0; i < due.size(); ++i) {
        due[i] = trafficStart + interval * static_cast<long>(i) / static_cast<long>(due.size());
    }
    while (Clock::now() < trafficEnd) {
        const auto now = Clock::now();
        for (std::size_t i = 0; i < connections.size(); ++i) {
            if (due[i] > now) {
                continue;
            }
            Connection& c = connections[i];
            soak::SoakMessage message;
            message.sender = static_cast<std::uint32_t>(i);
            message.kind = soak::MessageKind::privateMessage;
            message.sequence = privateTally.sent(i, 1);
            message.sentNs = nowNs();
            cloud::PrivacySend(*c.game, soak::formatMessage(message),
                               connections[topology.privateTarget(i)].game->poid());
            message.kind = soak::MessageKind::sceneMessage;
            message.sequence = sceneTally.sent(i, topology.sceneMembers(topology.sceneOf(i)) - 1);
            message.sentNs = nowNs();
            c.scene->Send(soak::formatMessage(message));
            due[i] += interval;
        }
        runner.step(0.001);
    }
    // Drain what is still on its way: while deliveries keep arriving (a slow build may
    // run behind), but no longer than two minutes; what never comes is lost.
    const auto drainStart = Clock::now();
    auto allArrived = [&] {
        return privateTally.delivered() >= privateTally.expected() &&
               sceneTally.delivered() >= sceneTally.expected();
    };
    for (long arrivedBefore = -1;;) {
        const long arrivedNow = privateTally.delivered() + sceneTally.delivered();
        if (arrivedNow == arrivedBefore || Clock::now() - drainStart > std::chrono::minutes(2) ||
            pumpUntil(runner, allArrived, std::chrono::seconds(5))) {
            break;
        }
        arrivedBefore = arrivedNow;
    }
    const double drainSeconds = secondsSince(drainStart);
    const soak::ProcessUsage after = soak::usageOf(cloud->pid());
    const double trafficSeconds = std::chrono::duration<double>(trafficEnd - trafficStart).count();
    int lostConnections = 0;
    for (const auto& c : connections) {
        lostConnections += c.lost;
    }

    // ---- report ----
    const soak::TallySummary privateSummary = privateTally.summary();
    const soak::TallySummary sceneSummary = sceneTally.summary();
    std::printf("connections %zu, %.0f s, %.1f private and %.1f scene messages/s each\n",
                topology.connections, trafficSeconds, options.rate, options.rate);
    printTally("private", privateSummary);
    printTally("scene", sceneSummary);
    std::printf("connections lost %d; drained for %.1f s after the sends ended\n", lostConnections,
                drainSeconds);
    const double busySeconds = trafficSeconds + drainSeconds;
    std::printf(
        "cloudd VmRSS %ld kB, VmHWM %ld kB, CPU %.1f s over %.1f s of traffic and drain (%.0f%% "
        "of one core)\n",
        after.rssKb, after.hwmKb, after.cpuSeconds - before.cpuSeconds, busySeconds,
        100.0 * (after.cpuSeconds - before.cpuSeconds) / busySeconds);

    for (auto& c : connections) {
        c.game->Dispose();
    }
    connections.clear();
    // The disposed clients' threads end before the process does (and before cloudd).
    if (!sdk.shutdown()) {
        std::printf("some messaging threads had not ended 30 s after the disposal\n");
    }
    auto faultless = [](const soak::TallySummary& s) {
        return s.lost() == 0 && s.duplicates == 0 && s.strays == 0;
    };
    const bool passed =
        faultless(privateSummary) && faultless(sceneSummary) && lostConnections == 0;
    cleanUp(!passed);
    return passed ? 0 : 3;
}
