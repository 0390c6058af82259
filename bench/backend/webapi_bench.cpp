// Web API throughput of cloudd with 16 concurrent HTTPS clients on loopback: attribute
// writes (each durable, fully synced, before its answer) and instance reads per second,
// against the locator (TLS, HTTP and the XML reply, no database) as the baseline
// measured in the same run. For the writes it also prints how many shared each sync
// and the largest the write-ahead log grew. Last, one client's first request on a new
// connection, against its TLS handshake plus a request on a kept-alive connection.
//
//   bench_backend_webapi [seconds per phase, default 2]

#include <curl/curl.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "backend/codec/codec.h"
#include "backend/server/server.h"
#include "backend/tests/webapi_fixture.h"
#include "bench/common/arguments.h"
#include "platform/log/log.h"
#include "platform/testing/temp_directory.h"

namespace {

using cloudd::testing::ClientSession;
// phase() starts one thread per client index and main() makes as many sessions, items and clients,
// so no curl handle is used by two threads at once.
constexpr int kClients = 16;

// curl's write callback. It must return the full byte count, because curl takes a smaller one as a
// write error and fails the transfer; the sink gets one character per call instead of the data.
std::size_t discard(char*, std::size_t size, std::size_t count, void* out) {
    static_cast<std::string*>(out)->append("x");
    return size * count;
}

// One client: a keep-alive HTTPS connection of its own.
class Client {
  public:
    Client(const std::filesystem::path& ca) : curl_(curl_easy_init(), &curl_easy_cleanup) {
        curl_easy_setopt(curl_.get(), CURLOPT_CAINFO, ca.c_str());
        // Keeps curl from using signals for its timeouts, which is needed when many threads run
        // transfers.
        curl_easy_setopt(curl_.get(), CURLOPT_NOSIGNAL, 1L);
        curl_easy_setopt(curl_.get(), CURLOPT_TIMEOUT_MS, 10000L);
        curl_easy_setopt(curl_.get(), CURLOPT_WRITEFUNCTION, &discard);
        // curl keeps this raw pointer, so a Client must stay at its address; main() therefore
        // holds the clients through unique_ptr.
        curl_easy_setopt(curl_.get(), CURLOPT_WRITEDATA, &sink_);
    }
    // True means that the transfer completed; the HTTP status plays no part in the result.
    bool request(const std::string& url, const std::string* body) {
        curl_easy_setopt(curl_.get(), CURLOPT_URL, url.c_str());
        if (body) {
            // Setting this also turns the request into a POST. curl does not copy the body, so the
            // caller's string must live until curl_easy_perform returns.
            curl_easy_setopt(curl_.get(), CURLOPT_POSTFIELDS, body->c_str());
            curl_easy_setopt(curl_.get(), CURLOPT_POSTFIELDSIZE, static_cast<long>(body->size()));
        } else {
            // Options persist on the handle, so a GET after a POST has to switch the method back,
            // as when clients[0] returns to the locator after the reads.
            curl_easy_setopt(curl_.get(), CURLOPT_HTTPGET, 1L);
        }
        sink_.clear();
        return curl_easy_perform(curl_.get()) == CURLE_OK;
    }
    // Each following request opens a connection of its own and closes it after.
    void freshConnections() {
        curl_easy_setopt(curl_.get(), CURLOPT_FRESH_CONNECT, 1L);
        curl_easy_setopt(curl_.get(), CURLOPT_FORBID_REUSE, 1L);
    }
    // Seconds of the last request: all of it, and until the TLS handshake was done.
    double lastTotal() const { return timeOf(CURLINFO_TOTAL_TIME_T); }
    // Counted from the start of the request, so the TCP connect is included.
    double lastHandshake() const { return timeOf(CURLINFO_APPCONNECT_TIME_T); }

  private:
    double timeOf(CURLINFO what) const {
        curl_off_t microseconds = 0;
        // The _T variants report whole microseconds: 2500 becomes 0.0025 s.
        curl_easy_getinfo(curl_.get(), what, &microseconds);
        return static_cast<double>(microseconds) / 1e6;
    }
    std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> curl_;
    std::string sink_;
};

// The largest size a file reaches while this lives, sampled every few milliseconds.
class FileSizePeak {
  public:
    explicit FileSizePeak(std::filesystem::path file)
        : file_(std::move(file)), thread_([this] { watch(); }) {}
    ~FileSizePeak() { stop(); }
    // May be called again: main() calls it for the result and the destructor calls it once more,
    // when the thread is no longer joinable. The join comes before the read of peak_, which is not
    // atomic.
    std::uintmax_t stop() {
        done_ = true;
        if (thread_.joinable())
            thread_.join();
        return peak_;
    }

  private:
    void watch() {
        while (!done_) {
            // With an error_code a file that does not exist yet raises no exception; that sample
            // is skipped.
            std::error_code missing;
            std::uintmax_t size = std::filesystem::file_size(file_, missing);
            if (!missing && size > peak_)
                peak_ = size;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }
    std::filesystem::path file_;
    std::atomic<bool> done_{false};
    std::uintmax_t peak_ = 0;  // the watching thread's until stop() joined it
    // Declared last, so that file_, done_ and peak_ are initialized before the thread that uses
    // them starts.
    std::thread thread_;
};

// Runs `step(clientIndex, iteration)` on 16 threads for `seconds`; returns operations/s.
double phase(double seconds, const std::function<bool(int, long)>& step) {
    std::atomic<bool> stop{false};
    std::atomic<long> done{0}, failed{0};
    std::vector<std::thread> threads;
    auto begin = std::chrono::steady_clock::now();
    for (int c = 0; c < kClients; ++c) {
        // c is captured by value, because the loop changes it while the threads run.
        threads.emplace_back([&, c] {
            // The flag is looked at between steps only, so a request under way is finished and
            // counted. Relaxed order is enough: the flag guards no other data, and the joins come
            // before the final counts are read.
            for (long i = 0; !stop.load(std::memory_order_relaxed); ++i) {
                (step(c, i) ? done : failed).fetch_add(1, std::memory_order_relaxed);
            }
        });
    }
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
    stop = true;
    for (auto& t : threads)
        t.join();
    // Taken after the joins, so the time of the last requests is included: 4100 operations that
    // end after 2.05 s give 2000/s, not 2050/s.
    double elapsed =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
    // Failed steps are reported here but left out of the returned rate.
    if (failed > 0)
        std::printf("  (%ld failed requests)\n", failed.load());
    return static_cast<double>(done.load()) / elapsed;
}

}  // namespace

int main(int argc, char** argv) {
    const bench::Arguments args(argc, argv,
                                "bench_backend_webapi: cloudd's web API under 16 HTTPS "
                                "clients\nUsage: bench_backend_webapi [seconds per phase, "
                                "default 2]\n",
                                {}, 1);
    double seconds = args.number(0, 2.0, 0.1);
    // Has to run before other threads use curl.
    curl_global_init(CURL_GLOBAL_DEFAULT);
    platform::log::setConsoleEnabled(false);
    // Declared before the server, so the directory is destroyed after it.
    platform::testing::TempDirectory dir;
    cloudd::server::ServerOptions options;
    options.dataDir = dir.path();
    options.seedFile = CLOUDD_SEED_FILE;
    cloudd::server::Server server(options);
    server.start();

    auto& store = server.store();
    auto game = store.findGame(cloudd::testing::kGameGuid);
    auto recordClass = store.findItemClass(game->id, cloudd::testing::kRecordClass);
    std::vector<ClientSession> sessions;
    std::vector<std::string> items;
    std::vector<std::unique_ptr<Client>> clients;
    // Each client gets an account of its own, bench0 to bench15, with its own session and item
    // instance, so the writers do not update the same instance.
    for (int c = 0; c < kClients; ++c) {
        std::string userId = "bench" + std::to_string(c);
        store.createAccount(
            {game->id, userId, cloudd::codec::passwordVerifier(userId, "pw"), "", userId, false});
        auto account = store.findAccount(game->id, userId);
        sessions.push_back(cloudd::testing::clientSessionFor(
            store.openSession(game->id, account->id, 1), cloudd::testing::kGameGuid));
        items.push_back(std::to_string(store.ensureInstance(account->id, *recordClass).first));
        clients.push_back(std::make_unique<Client>(server.caFile()));
    }
    std::string base = "https://127.0.0.1:" + std::to_string(server.port());

    // Runs first and also opens the clients' connections, which the later phases can then reuse.
    double locator = phase(seconds, [&](int c, long) {
        return clients[c]->request(base + "/vantdevelopers/001-getvant3", nullptr);
    });
    // Taken after the accounts and instances are set up, so the difference from the second
    // snapshot leaves that work out.
    const cloudd::store::WriteStats before = store.writeStats();
    FileSizePeak log(store.file().string() + "-wal");
    // The iteration number is the value written, so each client's successive writes carry a new
    // one: 0, 1, 2 and so on.
    double writes = phase(seconds, [&](int c, long i) {
        std::string body = cloudd::testing::attributeWriteBody(
            sessions[c], cloudd::testing::kRecordClass, items[c], "XP", std::to_string(i));
        return clients[c]->request(base + "/gameservice/032-setplayeritemstatus", &body);
    });
    // Stopped before the reads begin, so that the peak belongs to the write phase.
    const std::uintmax_t logPeak = log.stop();
    const cloudd::store::WriteStats after = store.writeStats();
    double reads = phase(seconds, [&](int c, long) {
        std::string body = cloudd::testing::sessionKeys(sessions[c]) +
                           "&iguid=" + cloudd::testing::kRecordClass + "&autonew=false";
        return clients[c]->request(base + "/gameservice/031-getplayeritemstatus", &body);
    });
    // Sequential, so that each figure is one request's latency.
    constexpr int kLatencyRequests = 40;
    const std::string locatorUrl = base + "/vantdevelopers/001-getvant3";
    // clients[0] has already been used in the phases above, so its handshake does not normally
    // fall into these samples.
    double keptAlive = 0;
    for (int i = 0; i < kLatencyRequests; ++i) {
        clients[0]->request(locatorUrl, nullptr);
        keptAlive += clients[0]->lastTotal();
    }
    // A separate client, because freshConnections() changes the handle for all its later requests.
    Client fresh(server.caFile());
    fresh.freshConnections();
    double firstRequest = 0;
    double handshake = 0;
    for (int i = 0; i < kLatencyRequests; ++i) {
        fresh.request(locatorUrl, nullptr);
        firstRequest += fresh.lastTotal();
        handshake += fresh.lastHandshake();
    }
    // The sums become means in seconds; they are scaled to milliseconds when printed.
    keptAlive /= kLatencyRequests;
    firstRequest /= kLatencyRequests;
    handshake /= kLatencyRequests;
    server.stop();

    std::printf("cloudd web API, %d concurrent HTTPS clients, %.1f s per phase\n", kClients,
                seconds);
    std::printf("  baseline locator      %10.0f requests/s\n", locator);
    std::printf("  attribute writes      %10.0f writes/s   ratio to baseline %.3f\n", writes,
                writes / locator);
    std::printf("  instance reads        %10.0f reads/s    ratio to baseline %.3f\n", reads,
                reads / locator);
    // Zero commits would make the division below meaningless, so 0.0 is printed then. Otherwise
    // 1200 changes in 100 commits print as 12.0 per sync.
    const auto commits = after.commits - before.commits;
    std::printf("  writes: %.1f changes per sync, %llu checkpoint(s), largest log %.0f KiB\n",
                commits ? static_cast<double>(after.changes - before.changes) / commits : 0.0,
                static_cast<unsigned long long>(after.checkpoints - before.checkpoints),
                static_cast<double>(logPeak) / 1024);
    // A ratio of 1.00 means a first request costs just its parts: 3.5 ms against a 3.0 ms
    // handshake plus 0.5 ms kept alive. Above that, a new connection costs something more.
    std::printf(
        "  first request on a new connection %7.2f ms; its TLS handshake %.2f ms + a "
        "kept-alive request %.2f ms: ratio %.2f\n",
        firstRequest * 1e3, handshake * 1e3, keptAlive * 1e3,
        firstRequest / (handshake + keptAlive));
    return 0;
}
