// GetPlayerNickname against cloudd, in calls per second and median milliseconds per
// call: sequential (one caller) and 16 concurrent callers, in direct mode and in pump
// mode, each against a bare libcurl loop fetching the same URL in the same run (the
// limit of this stack). cloudd runs as
// its own process on a loopback port; the engine's game thread (this program's main
// thread) turns in real time at 60 frames per second with the default fixed step.
//
// Usage: bench_webapi [seconds per phase, default 2]

#include <curl/curl.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "backend/tests/built_files.h"
#include "backend/tests/cloudd_process.h"
#include "backend/tests/https_client.h"
#include "backend/tests/seed_game.h"
#include "bench/common/arguments.h"
#include "platform/engine/headless_runner.h"
#include "platform/log/log.h"
#include "platform/net/http/connection_limit.h"
#include "platform/net/http/http_types.h"
#include "platform/testing/temp_directory.h"
#include "sdk/core/tovrin_codec.h"
#include "sdk/entry_point.h"
#include "sdk/webapi/cloud_system.h"
#include "sdk/webapi/webapi.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr const char* kGameGuid = "83e6439b-98a2-496e-b699-f08124fb219e";
// The row labels in main spell out "16 concurrent", so a change here has to be made there too.
constexpr int kConcurrent = 16;

struct Session {
    std::string srv = "1";
    std::string ssn;
    std::string ak;
};

// Remembers only that a server was found and drops the server's details. The flag is atomic, so it
// may be set on one thread and read on another.
class Locator final : public cloud::FindVantTarget {
  public:
    bool vantFound() const override { return found_; }
    void setLocatedServer(std::int32_t, std::string) override { found_ = true; }

  private:
    std::atomic<bool> found_{false};
};

const std::vector<std::uint8_t>& seededCertificate() {
    return cloudd::testing::shippedSeedGame().certificate;
}

// Registers the account and logs in with the same user id, password and certificate. It throws
// when either step is refused, so the phases start only with an accepted session; srv keeps its
// default.
Session registerAndLogin(const cloudd::testing::CloudProcess& cloudd) {
    const std::string userId = "benchplayer";
    const std::string password = "bench-pw-1";
    const auto cert = seededCertificate();
    const std::string base = "https://127.0.0.1:" + std::to_string(cloudd.port());
    auto registration = cloudd::testing::httpsRequest(
        base + "/gameservice/004-playerregister?gguid=" + kGameGuid +
            "&gamecode=" + cloud::_TovrinCodec_::FormalFormatGamecode(kGameGuid, cert) +
            "&userid=" + userId + "&password=" + password + "&email=",
        cloudd.caFile());
    // The answer is judged by its body, and the error text is added to the exception beside it,
    // for a request that brought back no usable body.
    if (registration.body.find("response=\"OK\"") == std::string::npos) {
        throw std::runtime_error("registration failed: " + registration.body + registration.error);
    }
    auto verdict = cloudd::testing::messagingLogin(cloudd.port(), cloudd.caFile(), userId, password,
                                                   kGameGuid, cert);
    if (!verdict.accepted) {
        throw std::runtime_error("login refused");
    }
    Session s;
    s.ssn = verdict.ssn;
    s.ak = verdict.token.substr(0, 16) + "0123456789abcdef0123456789abcdef";
    return s;
}

struct Measured {
    double perSecond = 0;
    double medianMs = 0;  // time per call
};

// Runs `call` on `callers` threads for `seconds`. Every call must succeed; failures are
// counted and reported. While it runs, `turn` is called on this thread (the game
// thread's loop in pump mode).
Measured measure(int callers, double seconds, const std::function<bool()>& call,
                 const std::function<void()>& turn) {
    std::atomic<bool> stop{false};
    std::atomic<long> calls{0};
    std::atomic<long> failures{0};
    std::atomic<int> finished{0};
    std::vector<std::thread> threads;
    // One list per caller, all created before the first thread starts: each thread appends to its
    // own without a lock, and the outer vector never grows, so the pointers handed out below stay
    // valid.
    std::vector<std::vector<double>> durations(static_cast<std::size_t>(callers));
    const auto start = Clock::now();
    for (int i = 0; i < callers; ++i) {
        // The pointer is worked out in the capture, on this thread. The body must not use i, which
        // it would see by reference while the loop is already changing it.
        threads.emplace_back([&, mine = &durations[static_cast<std::size_t>(i)]] {
            // The flag is looked at between calls only, so a call under way when time runs out is
            // finished and still counted.
            while (!stop.load()) {
                const auto began = Clock::now();
                if (call()) {
                    ++calls;
                    mine->push_back(
                        std::chrono::duration<double, std::milli>(Clock::now() - began).count());
                } else {
                    ++failures;
                }
            }
            // Counted after the caller's last call; the loop that keeps turning below waits for
            // this before it joins.
            ++finished;
        });
    }
    const auto end = start + std::chrono::duration<double>(seconds);
    // The pace comes from `turn` alone, so it has to sleep by itself. One that returned at once
    // would keep a core busy beside the callers.
    while (Clock::now() < end) {
        turn();
    }
    stop = true;
    const double elapsed = std::chrono::duration<double>(Clock::now() - start).count();
    // Callers in pump mode need the loop to go on until their last call ended.
    while (finished.load() < callers) {
        turn();
    }
    for (auto& thread : threads) {
        // Only after the joins may the callers' lists be read here, since they are filled without
        // a lock.
        thread.join();
    }
    if (failures.load() > 0) {
        std::fprintf(stderr, "%ld calls failed\n", failures.load());
    }
    std::vector<double> all;
    for (const auto& mine : durations) {
        all.insert(all.end(), mine.begin(), mine.end());
    }
    std::sort(all.begin(), all.end());
    // The median is the upper middle of an even count: with 4 durations it is index 2, the third
    // smallest. When no call succeeded it is 0 instead of a read past the end.
    return {static_cast<double>(calls.load()) / elapsed, all.empty() ? 0 : all[all.size() / 2]};
}

// libcurl takes a returned count other than the one it passed in as a write error and ends the
// transfer, so the full size is reported although nothing is kept.
size_t discard(char*, size_t size, size_t count, void*) {
    return size * count;
}

// The bare loop: one easy handle per thread, reused, verification on.
bool bareFetch(CURL* easy, const std::string& url, const std::string& caFile) {
    // The options are set again for each call, but the handle is the same, and libcurl keeps its
    // connection open between transfers. The baseline therefore pays for the TLS handshake when it
    // connects, not for each request.
    curl_easy_setopt(easy, CURLOPT_URL, url.c_str());
    curl_easy_setopt(easy, CURLOPT_CAINFO, caFile.c_str());
    // Without this libcurl may use signals for timeouts, which does not work with several threads
    // in transfers at once.
    curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &discard);
    long status = 0;
    // The status is asked for only after a transfer that went through. It needs its own test
    // because libcurl reports CURLE_OK for an answer such as 404 too.
    return curl_easy_perform(easy) == CURLE_OK &&
           curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &status) == CURLE_OK && status == 200;
}

}  // namespace

int main(int argc, char** argv) {
    const bench::Arguments args(argc, argv,
                                "bench_webapi: GetPlayerNickname in direct and pump mode "
                                "against bare libcurl\nUsage: bench_webapi [seconds per phase, "
                                "default 2]\n",
                                {}, 1);
    const double seconds = args.number(0, 2.0, 0.1);
    platform::log::setConsoleEnabled(false);
    // Done here, before the caller threads exist, because global initialization is not thread-safe
    // in every libcurl build.
    curl_global_init(CURL_GLOBAL_ALL);

    // Declared before the cloudd process, so it is destroyed after it and the data directory
    // outlives its user.
    platform::testing::TempDirectory dir;
    // cloudd logs every request on the standard error it inherits: give it none.
    const int savedStderr = dup(STDERR_FILENO);
    const int devNull = open("/dev/null", O_WRONLY);
    dup2(devNull, STDERR_FILENO);
    // The optional lets the process be constructed inside the try block and still live until the
    // end of main.
    std::optional<cloudd::testing::CloudProcess> started;
    try {
        started.emplace(dir.path() / "data", cloudd::testing::shippedSeedFile());
    } catch (...) {
        // Put back before the exception leaves, or its report would go to /dev/null as well.
        dup2(savedStderr, STDERR_FILENO);
        throw;
    }
    dup2(savedStderr, STDERR_FILENO);
    close(devNull);
    close(savedStderr);
    cloudd::testing::CloudProcess& cloudd = *started;
    const Session session = registerAndLogin(cloudd);
    const std::string caFile = cloudd.caFile().string();
    // The setup below keeps a pointer to this runner's engine. Declared earlier than the SDK
    // object, the runner is also destroyed later.
    platform::engine::HeadlessRunner runner;
    cloud::SdkSetup setup = cloud::defaultSdkSetup();
    setup.engine = &runner.engine();
    setup.webApiHost = "127.0.0.1:" + std::to_string(cloudd.port());
    setup.extraCaFile = cloudd.caFile();
    cloud::Sdk sdk = cloud::start(setup);
    // What constructing a connection does.
    platform::net::http::setMaxConnectionsPerHost(10);
    Locator locator;
    if (cloud::_webapi_::FindVant(locator) != 0) {
        std::fprintf(stderr, "the locator failed\n");
        return 1;
    }

    const std::string url = cloud::_webapi_::endpoints()->URLGETPLAYERNICKNAME +
                            "?gguid=" + kGameGuid + "&srv=" + session.srv + "&ssn=" + session.ssn +
                            "&ak=" + session.ak + "&av=" + cloud::_TovrinCodec_::PseudoMd5();
    auto nickname = [&] {
        // Both outputs are local to the call, so concurrent callers share no result. Only a return
        // value of 1 counts as success.
        std::optional<std::string> name;
        std::int32_t err = 0;
        return cloud::_webapi_::GetPlayerNickname(kGameGuid, session.srv, session.ssn, session.ak,
                                                  "", name, err) == 1;
    };
    auto bare = [&] {
        // An easy handle must not be used by two threads at once, so each caller thread makes its
        // own on its first call and frees it when it ends. Since each phase starts new threads,
        // each phase also starts with new connections.
        thread_local std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> easy(curl_easy_init(),
                                                                              &curl_easy_cleanup);
        return bareFetch(easy.get(), url, caFile);
    };
    auto idle = [] { std::this_thread::sleep_for(std::chrono::milliseconds(5)); };

    auto last = Clock::now();
    // Steps the engine by the real time since the last turn, then sleeps until 16.667 ms after
    // this turn began. The work is part of that time: a step of 4 ms leaves about 12.7 ms of
    // sleep.
    auto engineTurn = [&] {
        const auto now = Clock::now();
        runner.step(std::chrono::duration<double>(now - last).count());
        last = now;
        std::this_thread::sleep_until(now + std::chrono::microseconds(16667));
    };

    struct Row {
        const char* name;
        Measured sdk;
        Measured baseline;
        double callsPerStep = 0;  // pump mode
    };
    std::vector<Row> rows;
    // The baseline is measured again right before each phase with the same number of callers, so a
    // ratio compares two neighbouring runs under equal load.
    for (int callers : {1, kConcurrent}) {
        const Measured baseline = measure(callers, seconds, bare, idle);
        const Measured direct = measure(callers, seconds, nickname, idle);
        rows.push_back(
            {callers == 1 ? "direct, sequential" : "direct, 16 concurrent", direct, baseline});
    }
    // The direct rows have to be measured before this call, which sets up the pump that the rows
    // below depend on.
    if (!cloud::CloudSystem::KelmEnvironment()) {
        std::fprintf(stderr, "no pump\n");
        return 1;
    }
    for (int callers : {1, kConcurrent}) {
        const Measured baseline = measure(callers, seconds, bare, idle);
        // The engine's counter runs on from phase to phase, so only the difference belongs to this
        // one.
        const auto stepsBefore = runner.engine().time().fixedStepCount();
        const auto phaseStart = Clock::now();
        const Measured pumped = measure(callers, seconds, nickname, engineTurn);
        const double phase = std::chrono::duration<double>(Clock::now() - phaseStart).count();
        const auto steps = runner.engine().time().fixedStepCount() - stepsBefore;
        // The rate times the length of the phase gives the calls, which are then divided by the
        // steps: 800 calls per second over 2 s with 100 steps would be 16 calls per step.
        rows.push_back({callers == 1 ? "pump, sequential" : "pump, 16 concurrent", pumped, baseline,
                        pumped.perSecond * phase / static_cast<double>(steps)});
    }

    std::printf("GetPlayerNickname against cloudd on loopback, %.1f s per phase\n", seconds);
    std::printf("  %-24s %10s %12s %8s %10s %12s %10s\n", "mode", "calls/s", "bare curl/s", "ratio",
                "ms/call", "bare ms/call", "calls/step");
    for (const Row& row : rows) {
        std::printf("  %-24s %10.1f %12.1f %8.3f %10.2f %12.2f", row.name, row.sdk.perSecond,
                    row.baseline.perSecond, row.sdk.perSecond / row.baseline.perSecond,
                    row.sdk.medianMs, row.baseline.medianMs);
        // Direct rows keep the default 0 and leave this column empty.
        if (row.callsPerStep > 0) {
            std::printf(" %10.2f", row.callsPerStep);
        }
        std::printf("\n");
    }
    std::printf("(pump mode starts requests once per fixed step of %.0f ms)\n",
                runner.engine().settings().fixedDeltaTime * 1000);
    return 0;
}
