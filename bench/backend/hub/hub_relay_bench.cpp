// Load driver for the messaging hub: private-message relay throughput and round trip
// over loopback TLS, and memory per idle connection, each against a bare WSS echo server
// on the same stream, measured the same way in the same run.
//
// How it is organised:
//   1. a server child process (the hub with an in-memory directory, or the echo
//      server), forked before the driver starts any thread, reporting port and CA;
//   2. BenchClient: one asynchronous WSS client (login for the hub), many on a pool;
//   3. the phases: round trip (one message in flight per client, addressed to the
//      sender's own player id so its path client -> server -> client is the echo's),
//      throughput (a window of messages per client, hub messages addressed to a
//      partner client), and idle memory (resident size of the server process, then
//      again once it has handed its freed memory back, and the heap it has in use),
//      measured too for a real cloudd (the hub behind its listener and HTTP sessions,
//      which hands freed memory back by its own rule once a burst of logins is over);
//   4. the report with hub/echo ratios.
//
// Also the server process's CPU time per relayed message in the throughput phase.
//
// Usage: bench_hub_relay [--quick]   (--quick: shorter phases, 200 idle connections)

#include <fmt/format.h>
#include <malloc.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/strand.hpp>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <deque>
#include <fstream>
#include <memory>
#include <numeric>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "backend/hub/packet.h"
#include "backend/hub/proof.h"
#include "backend/hub/tests/fake_directory.h"
#include "backend/hub/tests/loopback_hub_server.h"
#include "backend/tests/cloudd_process.h"
#include "bench/backend/hub/echo_server.h"
#include "bench/common/arguments.h"
#include "bench/soak/process_usage.h"
#include "platform/log/log.h"
#include "platform/net/websocket/tls_websocket_stream.h"
#include "platform/testing/temp_directory.h"
#include "platform/text/hex.h"

namespace net = boost::asio;
using boost::system::error_code;
using platform::net::websocket::ReceivedMessage;
using platform::net::websocket::TlsWebSocketStream;
using namespace std::chrono_literals;
using cloudd::hub::Bytes;

namespace {

// The hub child, the echo child and cloudd all get this thread count, so the ratios compare equal
// resources.
constexpr int kServerThreads = 2;
constexpr int kClientThreads = 4;
// Account i has id 10000 + i on the server side, and client i computes the same id for itself;
// both must use this base.
constexpr std::uint32_t kFirstPoid = 10000;
// Must be at least 12: send() puts an 8-byte time stamp and a 4-byte sender index at the front of
// the text.
constexpr std::size_t kTextSize = 64;
constexpr int kWindow = 16;
const std::string kGuid = "3f2504e0-4f89-11d3-9a0c-0305e82c3301";

// The 128 bytes count up from 3 to 130. The server's game entry and the client's login proof both
// use them, so they must be identical on each side.
std::vector<std::uint8_t> certificate() {
    std::vector<std::uint8_t> bytes(128);
    std::iota(bytes.begin(), bytes.end(), std::uint8_t{3});
    return bytes;
}

// Maps an index to the account name; the server's accounts and client i's login depend on getting
// the same name for the same i.
std::string userName(std::size_t i) {
    return fmt::format("user{}", i);
}

// --- 1. the server child process ----------------------------------------------------

enum class ServerKind { hub, echo };

// Holds the parent's ends of the two pipes and what the child reported at start. stopServer closes
// the pipes and reaps the child; there is no destructor doing so.
struct ServerProcess {
    pid_t pid = -1;
    int control = -1;  // closing it tells the child to end; a byte asks for a hand-back
    int report = -1;   // the child's heap in use, after its start and after each hand-back
    unsigned short port = 0;
    std::string caPem;
};

// Loops because a pipe read may return fewer bytes than asked for. End of file and an error both
// give false, possibly with part of the data already stored.
bool readAll(int fd, void* data, std::size_t size) {
    auto* at = static_cast<char*>(data);
    while (size > 0) {
        const ssize_t got = ::read(fd, at, size);
        if (got <= 0) {
            return false;
        }
        at += got;
        size -= static_cast<std::size_t>(got);
    }
    return true;
}

// Handles short writes like readAll, but gives up silently on an error; the reader then notices
// the missing bytes.
void writeAll(int fd, const void* data, std::size_t size) {
    const auto* at = static_cast<const char*>(data);
    while (size > 0) {
        const ssize_t put = ::write(fd, at, size);
        if (put <= 0) {
            return;
        }
        at += put;
        size -= static_cast<std::size_t>(put);
    }
}

std::uint64_t heapInUse() {
    return mallinfo2().uordblks;
}

// Hands freed heap pages back, as cloudd does once a burst of new connections is over,
// and reports what is still in use.
void handBack(int report) {
    malloc_trim(0);
    // Counted and sent after the trim, so a parent that has received the number knows the pages
    // have already been given back.
    const std::uint64_t inUse = heapInUse();
    writeAll(report, &inUse, sizeof inUse);
}

// Body of the child. It reports port, certificate length, certificate text and a first heap
// figure, in the order startServer and readHeapInUse expect, then answers each control byte with
// one more heap figure.
[[noreturn]] void runServerChild(ServerKind kind, std::size_t accounts, int report, int control) {
    platform::log::setConsoleEnabled(false);
    // The fork handed over the driver's freed heap as resident pages; new connections
    // would fill those without growing the resident size, so let them go first.
    malloc_trim(0);
    unsigned short port = 0;
    std::string caPem;
    std::unique_ptr<cloudd::hub::testing::LoopbackHubServer> hub;
    std::unique_ptr<cloudd::hub::bench::EchoServer> echo;
    if (kind == ServerKind::hub) {
        auto directory = std::make_shared<cloudd::hub::testing::FakeDirectory>();
        directory->addGame(kGuid, 1, certificate());
        for (std::size_t i = 0; i < accounts; ++i) {
            // Client i logs in as userName(i) and addresses itself by this id, for example user3
            // with 10003.
            directory->addAccount(1, userName(i), "pw", kFirstPoid + static_cast<std::uint32_t>(i));
        }
        cloudd::hub::HubConfig config;
        config.keepAliveInterval = 60s;
        config.delayProbeInterval = 0ms;
        hub = std::make_unique<cloudd::hub::testing::LoopbackHubServer>(directory, config,
                                                                        kServerThreads);
        port = hub->port();
        caPem = hub->caPem();
    } else {
        echo = std::make_unique<cloudd::hub::bench::EchoServer>(kServerThreads);
        port = echo->port();
        caPem = echo->caPem();
    }
    const auto size = static_cast<std::uint32_t>(caPem.size());
    writeAll(report, &port, sizeof port);
    writeAll(report, &size, sizeof size);
    writeAll(report, caPem.data(), caPem.size());
    // The first heap figure, taken with the server up and no client connected, is the baseline for
    // the idle measurement.
    handBack(report);
    char ignored = 0;
    // Blocks until the parent asks or closes its end. End of file also comes if the parent dies,
    // so the child does not outlive it for long.
    while (::read(control, &ignored, 1) > 0) {
        handBack(report);
    }
    std::_Exit(0);  // the parent is done with us; no orderly teardown needed
}

// Forks a server with accounts for clients 0 to accounts - 1 and returns once it is listening. The
// caller must have no other threads running, because only the forking thread exists in the child.
// Any failure ends the benchmark.
ServerProcess startServer(ServerKind kind, std::size_t accounts) {
    int report[2];
    int control[2];
    if (::pipe(report) != 0 || ::pipe(control) != 0) {
        std::perror("pipe");
        std::exit(1);
    }
    // Empties the buffer before the fork, so the child does not start with a copy of output the
    // parent has yet to print.
    std::fflush(stdout);
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::close(report[0]);
        ::close(control[1]);
        runServerChild(kind, accounts, report[1], control[0]);
    }
    ::close(report[1]);
    ::close(control[0]);
    ServerProcess server;
    server.pid = pid;
    server.control = control[1];
    std::uint32_t size = 0;
    // Waits for the child to have its server up. The parent has closed its own copy of the write
    // end, so a child that dies early shows as end of file and not as an endless wait.
    if (!readAll(report[0], &server.port, sizeof server.port) ||
        !readAll(report[0], &size, sizeof size)) {
        std::fprintf(stderr, "server child did not start\n");
        std::exit(1);
    }
    server.caPem.resize(size);
    readAll(report[0], server.caPem.data(), size);
    // The first heap figure is still unread in this pipe. The idle measurement takes it; the relay
    // phases leave it there.
    server.report = report[0];
    return server;
}

// Closing the control pipe ends the child's read loop. Waiting for its exit keeps one server from
// overlapping with the next and taking CPU from its measurement.
void stopServer(ServerProcess& server) {
    ::close(server.control);
    ::close(server.report);
    int status = 0;
    ::waitpid(server.pid, &status, 0);
}

// The second field of statm is the resident size in pages, so 1500 pages of 4096 bytes give
// 6144000. If the file cannot be read the result is 0.
std::size_t residentBytes(pid_t pid) {
    std::ifstream statm(fmt::format("/proc/{}/statm", pid));
    std::size_t total = 0;
    std::size_t resident = 0;
    statm >> total >> resident;
    return resident * static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
}

// --- 2. clients ----------------------------------------------------------------------

struct Run;

// Goes through TCP connect, TLS handshake, WebSocket upgrade and, for the hub, login, then reads
// until an error. Its stream, queue and samples belong to the stream's strand; other threads reach
// them by posting there. Pending handlers hold a shared pointer, so the client outlives its
// operations.
class BenchClient : public std::enable_shared_from_this<BenchClient> {
  public:
    BenchClient(net::io_context& io, net::ssl::context& tls, Run& run, std::size_t index)
        : ws_(net::make_strand(io), tls), run_(run), index_(index) {}

    void connect(unsigned short port, bool hub, std::function<void(bool)> ready) {
        hub_ = hub;
        ready_ = std::move(ready);
        // Covers both the TCP connect and the TLS handshake; onTls lifts it again.
        ws_.expiresAfter(30s);
        ws_.asyncConnect({net::ip::tcp::endpoint(net::ip::make_address("127.0.0.1"), port)},
                         [self = shared_from_this()](error_code error) {
                             if (error) {
                                 return self->fail();
                             }
                             self->ws_.asyncTlsHandshake([self](error_code e) { self->onTls(e); });
                         });
    }

    // Any thread: queue one message to `channel` (ignored by the echo server).
    void send(std::uint32_t channel, std::int64_t stamp);
    std::uint32_t poid() const { return kFirstPoid + static_cast<std::uint32_t>(index_); }
    std::size_t index() const { return index_; }

    // Round-trip samples in nanoseconds, touched on this client's strand only.
    std::vector<std::int64_t> roundTrips;

  private:
    void fail() {
        if (ready_) {
            // Moved out and cleared before the call, so the result is reported once and the
            // callback's captures are released afterwards.
            auto ready = std::move(ready_);
            ready_ = nullptr;
            ready(false);
        }
    }
    void onTls(error_code error) {
        if (error) {
            return fail();
        }
        // Without this the 30 s limit from connect() would still apply to the connection, which
        // has to stay open through long phases.
        ws_.expiresNever();
        ws_.asyncHandshake(
            "localhost", "/", {{"Sec-WebSocket-Protocol", "vant"}},
            [self = shared_from_this()](error_code e) {
                if (e) {
                    return self->fail();
                }
                // The echo server has no login, so the client is ready right after the upgrade.
                // The hub speaks first, with a challenge.
                if (!self->hub_) {
                    self->online();
                    return;
                }
                self->ws_.asyncRead([self](error_code re, ReceivedMessage challenge) {
                    self->onChallenge(re, challenge);
                });
            });
    }
    void onChallenge(error_code error, ReceivedMessage message) {
        if (error) {
            return fail();
        }
        // Copied into a string so the part before the first '/' can be cut out for the proof; a
        // challenge of "abc/def" yields "abc". Without a slash the whole text is used.
        const std::string challenge(message.bytes.begin(), message.bytes.end());
        const std::string user = userName(index_);
        // A member and not a local, because the write below goes on after this function has
        // returned and needs the bytes until it completes.
        answer_ =
            "{" + user + "#" + kGuid + "},{" +
            cloudd::hub::expectedProof(challenge.substr(0, challenge.find('/')),
                                       cloudd::hub::passwordVerifier(user, "pw"), certificate()) +
            "}";
        ws_.asyncWrite(platform::net::websocket::bytesOf(answer_), true,
                       [self = shared_from_this()](error_code we) {
                           if (we) {
                               return self->fail();
                           }
                           self->ws_.asyncRead([self](error_code re, ReceivedMessage verdict) {
                               // A verdict starting with '+' means the login was accepted; an
                               // empty one is checked first so front() is not called on it.
                               if (re || verdict.bytes.empty() || verdict.bytes.front() != '+') {
                                   return self->fail();
                               }
                               self->online();
                           });
                       });
    }
    void online() {
        // The read is started before ready(true), so a client counted as connected is already able
        // to receive and to answer keep-alive probes.
        readNext();
        auto ready = std::move(ready_);
        ready_ = nullptr;
        ready(true);
    }
    void readNext() {
        ws_.asyncRead([self = shared_from_this()](error_code e, ReceivedMessage message) {
            self->onRead(e, message);
        });
    }
    void onRead(error_code error, ReceivedMessage message);
    // Starts the next write, if any. It must be called only when no write is in progress, since
    // the stream takes one at a time.
    void writeNext() {
        if (queue_.empty()) {
            writing_ = false;
            return;
        }
        writing_ = true;
        // The message stays at the front of the queue until its write completes, because the
        // queue's pointer keeps the bytes alive. After a failed write writing_ stays true, so
        // later messages are queued but not written.
        ws_.asyncWrite(*queue_.front(), false, [self = shared_from_this()](error_code e) {
            self->queue_.pop_front();
            if (!e) {
                self->writeNext();
            }
        });
    }
    // Runs on the strand. If a write is in progress its completion handler picks the message up;
    // otherwise this call starts the chain.
    void enqueue(std::shared_ptr<const Bytes> bytes) {
        queue_.push_back(std::move(bytes));
        if (!writing_) {
            writeNext();
        }
    }

    TlsWebSocketStream ws_;
    Run& run_;
    const std::size_t index_;
    bool hub_ = false;
    std::function<void(bool)> ready_;
    std::string answer_;
    std::deque<std::shared_ptr<const Bytes>> queue_;
    bool writing_ = false;
};

std::int64_t nowNanos() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// One measured phase: who sends to whom, how many in flight, what is counted.
struct Run {
    // A client's position here equals its index(), which travels in each message and is used by
    // onRead to find the sender.
    std::vector<std::shared_ptr<BenchClient>> clients;
    bool hub = false;
    bool toPartner = false;              // else to oneself
    std::atomic<bool> recording{false};  // samples are kept only inside the measured window
    std::atomic<bool> running{false};
    // Counts over the life of the connections and is not reset between phases; a phase uses the
    // difference of two readings.
    std::atomic<std::uint64_t> received{0};

    std::uint32_t targetOf(const BenchClient& sender) const {
        if (!hub) {
            return 0;
        }
        if (!toPartner) {
            return sender.poid();
        }
        // Flipping the lowest bit pairs neighbours: 0 with 1, 6 with 7. With an odd count the last
        // client has no neighbour and addresses itself: of 5 clients, index 4 would get 5, which
        // is out of range.
        const std::size_t partner = sender.index() ^ 1U;
        return clients.at(partner < clients.size() ? partner : sender.index())->poid();
    }
};

void BenchClient::send(std::uint32_t channel, std::int64_t stamp) {
    // The text is 8 bytes of stamp, 4 bytes of sender index, then dots up to kTextSize. Both ends
    // are this process, so the host's byte order and clock can be used as they are.
    std::string text(kTextSize, '.');
    std::memcpy(text.data(), &stamp, sizeof stamp);
    const auto sender = static_cast<std::uint32_t>(index_);
    std::memcpy(text.data() + sizeof stamp, &sender, sizeof sender);
    auto packet = std::make_shared<const Bytes>(cloudd::hub::makeChannelMessage(
        cloudd::hub::command::channelMessage, channel, {}, 0, text));
    // The packet is built on the calling thread, but the queue may be touched on the strand only,
    // so the last step is posted there.
    net::post(ws_.get_executor(),
              [self = shared_from_this(), packet = std::move(packet)]() mutable {
                  self->enqueue(std::move(packet));
              });
}

// Runs on the receiver's strand, which in the throughput phase with the hub belongs to another
// client than the sender. Every path without an error ends in a new read, including frames it does
// not recognise.
void BenchClient::onRead(error_code error, ReceivedMessage message) {
    if (error) {
        return;
    }
    const std::span<const std::uint8_t> frame = message.bytes;
    // The command is a 16-bit value at offset 2. A frame too short to hold it counts as command 0
    // and falls through to the next read.
    const std::uint16_t cmd = frame.size() >= 4 ? cloudd::hub::readU16(frame, 2) : 0;
    if (cmd == cloudd::hub::command::keepAliveProbe) {
        // One immutable buffer serves all clients; each queue only holds a reference to it.
        static const auto answer = std::make_shared<const Bytes>(Bytes{0x04, 0x00, 0x81, 0x00});
        enqueue(answer);
    } else if (cmd == cloudd::hub::command::channelMessage && frame.size() >= 11 + kTextSize) {
        const std::size_t textAt = 11 + frame[8];
        std::int64_t stamp = 0;
        std::uint32_t sender = 0;
        // Copied out byte by byte, as nothing guarantees that the offset in the frame is aligned
        // for these types.
        std::memcpy(&stamp, frame.data() + textAt, sizeof stamp);
        std::memcpy(&sender, frame.data() + textAt + sizeof stamp, sizeof sender);
        // Relaxed order is enough: the count is read as a number only and does not signal that
        // other data is ready.
        run_.received.fetch_add(1, std::memory_order_relaxed);
        // The sender learns of the delivery on its own strand and sends the next one.
        const auto& origin = run_.clients.at(sender);
        // Taken before the post, so time spent waiting for the sender's strand is not part of the
        // round trip.
        const std::int64_t arrived = nowNanos();
        net::post(origin->ws_.get_executor(), [origin, stamp, arrived, run = &run_] {
            if (run->recording.load()) {
                origin->roundTrips.push_back(arrived - stamp);
            }
            // Each delivery triggers one new message from the same sender, which keeps the number
            // in flight at the window size. Clearing running breaks the loop and lets the traffic
            // run out.
            if (run->running.load()) {
                origin->send(run->targetOf(*origin), nowNanos());
            }
        });
    }
    // Comes last because the message's bytes are valid only until the next read starts.
    readNext();
}

// --- 3. phases -----------------------------------------------------------------------

struct Connected {
    net::io_context io;
    net::ssl::context tls{net::ssl::context::tls_client};
    std::vector<std::thread> threads;
    std::unique_ptr<net::executor_work_guard<net::io_context::executor_type>> work;
    Run run;
};

// Connects `count` clients, at most 200 handshakes at a time.
std::unique_ptr<Connected> connectClients(const ServerProcess& server, ServerKind kind,
                                          std::size_t count) {
    auto connected = std::make_unique<Connected>();
    // Only the certificate authority received from the child is added, so the handshake succeeds
    // just with the server started for this run.
    connected->tls.add_certificate_authority(net::buffer(server.caPem));
    connected->tls.set_verify_mode(net::ssl::verify_peer);
    // Keeps run() from returning while there is nothing to do; the threads start before the first
    // connect is queued.
    connected->work = std::make_unique<net::executor_work_guard<net::io_context::executor_type>>(
        connected->io.get_executor());
    for (int i = 0; i < kClientThreads; ++i) {
        connected->threads.emplace_back([io = &connected->io] { io->run(); });
    }
    Run& run = connected->run;
    run.hub = kind == ServerKind::hub;
    // All clients exist before any connects, since a growing vector could not be read from the
    // client threads.
    for (std::size_t i = 0; i < count; ++i) {
        run.clients.push_back(std::make_shared<BenchClient>(connected->io, connected->tls, run, i));
    }
    std::atomic<std::size_t> next{0};
    std::atomic<std::size_t> done{0};
    std::atomic<std::size_t> failed{0};
    // Takes the next unclaimed index and connects that client; its completion, good or bad, calls
    // this again. Each chain thus has one handshake under way and ends when the indices run out.
    std::function<void()> startOne = [&] {
        const std::size_t i = next.fetch_add(1);
        if (i >= count) {
            return;
        }
        run.clients[i]->connect(server.port, run.hub, [&](bool ok) {
            if (!ok) {
                failed.fetch_add(1);
            }
            done.fetch_add(1);
            startOne();
        });
    };
    // Starts up to 200 chains. With 5000 clients, 200 connect at first and each one finished
    // starts another; with 2 clients there are just 2 chains.
    for (std::size_t i = 0; i < std::min<std::size_t>(200, count); ++i) {
        startOne();
    }
    while (done.load() < count) {
        std::this_thread::sleep_for(5ms);
    }
    // A single failure ends the benchmark, because the figures per client and per connection
    // assume that all of them are connected.
    if (failed.load() != 0) {
        std::fprintf(stderr, "%zu of %zu clients failed to connect\n", failed.load(), count);
        std::exit(1);
    }
    return connected;
}

// Stops the io_context without closing handshakes; pending operations are dropped. The threads
// must be joined before the reset, as they are still inside run() on the object it destroys.
void disconnect(std::unique_ptr<Connected>& connected) {
    connected->work.reset();
    connected->io.stop();
    for (auto& thread : connected->threads) {
        thread.join();
    }
    connected.reset();
}

struct PhaseResult {
    double messagesPerSecond = 0;
    double p50Micros = 0;
    double p99Micros = 0;
    double serverCpuMicrosPerMessage = 0;  // user + system time of the server process
};

// Runs one closed-loop load on clients that are already connected and idle: fill the windows, warm
// up, measure for `length`, let the traffic run out, then evaluate.
PhaseResult runPhase(const ServerProcess& server, Run& run, bool toPartner, int window,
                     bool roundTrips, std::chrono::milliseconds length) {
    run.toPartner = toPartner;
    // Set before the first send. A delivery that finds it false is not followed by a new message,
    // and the window would shrink.
    run.running = true;
    for (auto& client : run.clients) {
        // These are the only messages sent from here; each delivery then replaces itself. A window
        // of 16 with 1000 clients puts 16000 messages in flight.
        for (int i = 0; i < window; ++i) {
            client->send(run.targetOf(*client), nowNanos());
        }
    }
    // A fifth of the measured time, 400 ms for a phase of 2000 ms, lets the load settle before
    // counters and samples are taken.
    std::this_thread::sleep_for(length / 5);  // warm-up
    run.recording = roundTrips;
    const std::uint64_t start = run.received.load();
    const double cpu0 = soak::usageOf(server.pid).cpuSeconds;
    const auto t0 = std::chrono::steady_clock::now();
    std::this_thread::sleep_for(length);
    const std::uint64_t end = run.received.load();
    const double cpu1 = soak::usageOf(server.pid).cpuSeconds;
    const auto t1 = std::chrono::steady_clock::now();
    run.recording = false;
    run.running = false;
    // Also gives the strands time to finish adding samples before this thread reads and clears the
    // vectors below.
    std::this_thread::sleep_for(300ms);  // drain what is in flight
    PhaseResult result;
    // Divides by the time that really passed, as a sleep can last longer than asked: 100000
    // messages in 2.0 s are 50000 per second.
    result.messagesPerSecond =
        static_cast<double>(end - start) / std::chrono::duration<double>(t1 - t0).count();
    if (end > start) {
        // Seconds of CPU time become microseconds per message: 1.5 s over 100000 messages is 15.
        // With several server threads the CPU time can exceed the elapsed time.
        result.serverCpuMicrosPerMessage = (cpu1 - cpu0) * 1e6 / static_cast<double>(end - start);
    }
    if (roundTrips) {
        std::vector<std::int64_t> all;
        for (auto& client : run.clients) {
            all.insert(all.end(), client->roundTrips.begin(), client->roundTrips.end());
            // Emptied so that a later phase on the same clients does not mix in these samples.
            client->roundTrips.clear();
        }
        if (!all.empty()) {
            std::sort(all.begin(), all.end());
            // Takes the sample at a position in sorted order, without interpolation: of 200
            // samples, index 100 is the median and index 198 the 99th percentile. Dividing by 1000
            // turns nanoseconds into microseconds.
            result.p50Micros = static_cast<double>(all[all.size() / 2]) / 1000.0;
            result.p99Micros =
                static_cast<double>(all[std::min(all.size() - 1, all.size() * 99 / 100)]) / 1000.0;
        }
    }
    return result;
}

struct Measured {
    PhaseResult roundTrip;
    PhaseResult throughput;
};

// Starts a fresh server, runs both phases over the same connections and takes everything down
// again. By the time it returns the client threads are joined, which the next startServer needs
// for its fork.
Measured measure(ServerKind kind, std::size_t clients, std::chrono::milliseconds length) {
    ServerProcess server = startServer(kind, clients);
    auto connected = connectClients(server, kind, clients);
    Measured out;
    // One message in flight per client, addressed to itself, with samples kept.
    out.roundTrip = runPhase(server, connected->run, false, 1, true, length);
    // A full window per client, addressed to the partner, without samples: with 16 in flight a
    // round trip would largely show queueing.
    out.throughput = runPhase(server, connected->run, true, kWindow, false, length);
    disconnect(connected);
    stopServer(server);
    return out;
}

// All three figures are growth per connection over the state before the clients connected, not
// totals of the process.
struct IdleBytes {
    std::size_t resident = 0;            // 1 s after the last login
    std::size_t residentHandedBack = 0;  // once freed memory went back to the system
    std::size_t heapInUse = 0;           // the allocator's count, its own overhead included
};

// Takes exactly one figure from the pipe and waits for it. Calls must match the child's reports
// one to one: one after its start, one per control byte.
std::uint64_t readHeapInUse(const ServerProcess& server) {
    std::uint64_t inUse = 0;
    if (!readAll(server.report, &inUse, sizeof inUse)) {
        std::fprintf(stderr, "server child did not report its heap\n");
        std::exit(1);
    }
    return inUse;
}

std::size_t perConnection(std::size_t before, std::size_t after, std::size_t clients) {
    // The values are unsigned, so a shrinking process gives 0 and not a huge number. Growth from
    // 10000000 to 12000000 bytes over 200 clients is 10000 each.
    return after > before ? (after - before) / clients : 0;
}

IdleBytes idleBytesPerConnection(ServerKind kind, std::size_t clients) {
    ServerProcess server = startServer(kind, clients);
    // Has to be read before the request further down; otherwise that request would be answered
    // with this older figure.
    const std::uint64_t heapBefore = readHeapInUse(server);
    std::this_thread::sleep_for(200ms);
    const std::size_t before = residentBytes(server.pid);
    auto connected = connectClients(server, kind, clients);
    std::this_thread::sleep_for(1s);
    IdleBytes idle;
    idle.resident = perConnection(before, residentBytes(server.pid), clients);
    // The child ignores the byte's value; its arrival is the request to trim and report.
    writeAll(server.control, "r", 1);
    // Waiting for the answer also makes sure that the trim is over before the resident size is
    // read again.
    const std::uint64_t heapAfter = readHeapInUse(server);
    idle.residentHandedBack = perConnection(before, residentBytes(server.pid), clients);
    idle.heapInUse = perConnection(heapBefore, heapAfter, clients);
    disconnect(connected);
    stopServer(server);
    return idle;
}

// A seed of one game with the benchmark's GUID and certificate and `accounts` players,
// as the hub's in-memory directory has them.
std::string cloudSeed(std::size_t accounts) {
    std::string players;
    for (std::size_t i = 0; i < accounts; ++i) {
        // Doubled braces are literal braces in a format string. The separator goes before each
        // entry except the first, so the list has no trailing comma.
        players += fmt::format("{}{{\"userid\": \"{}\", \"password\": \"pw\"}}", i == 0 ? "" : ", ",
                               userName(i));
    }
    return fmt::format(
        "{{\"games\": [{{\"name\": \"bench\", \"gguid\": \"{}\", \"certificate\": \"{}\", "
        "\"accounts\": [{}]}}]}}",
        kGuid, platform::text::bytesToHex(certificate(), platform::text::HexCase::lower), players);
}

// The same connections to a cloudd child: its own rule hands freed memory back once the
// burst of logins is over, so the second figure is taken after that has had time to run.
IdleBytes idleBytesOfCloudd(std::size_t clients) {
    // Declared before the process object, so at the end of the function cloudd is gone before its
    // directory is removed.
    const platform::testing::TempDirectory dir;
    const std::filesystem::path seed = dir.path() / "seed.json";
    // The unnamed stream is destroyed at the end of the statement, which writes the file out
    // before cloudd starts and reads it.
    std::ofstream(seed) << cloudSeed(clients);
    cloudd::testing::CloudProcessOptions options;
    options.dataDir = dir.path() / "data";
    options.seed = seed;
    options.logFile = dir.path() / "cloudd.log";  // a log line per login would fill a pipe
    options.ioThreads = kServerThreads;
    cloudd::testing::CloudProcess cloud(options);
    // Filled in by hand for connectClients and residentBytes. The CloudProcess owns the child and
    // there are no pipes, so stopServer is not called, and heapInUse stays 0 below.
    ServerProcess server;
    server.pid = cloud.pid();
    server.port = cloud.port();
    std::ifstream ca(cloud.caFile());
    server.caPem.assign(std::istreambuf_iterator<char>(ca), std::istreambuf_iterator<char>());
    std::this_thread::sleep_for(200ms);
    const std::size_t before = residentBytes(server.pid);
    auto connected = connectClients(server, ServerKind::hub, clients);
    std::this_thread::sleep_for(1s);
    IdleBytes idle;
    idle.resident = perConnection(before, residentBytes(server.pid), clients);
    // There is no pipe to ask cloudd for a trim, so this waits a fixed time, 3 s in all after the
    // last login.
    std::this_thread::sleep_for(2s);
    idle.residentHandedBack = perConnection(before, residentBytes(server.pid), clients);
    disconnect(connected);
    return idle;
}

// Each connection takes a descriptor in the driver and another in the server, and a forked child
// inherits the limit, so this must run before the first server starts. The soft limit goes up to
// the hard one; a failure is ignored.
void raiseFileLimit() {
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur < limit.rlim_max) {
        limit.rlim_cur = limit.rlim_max;
        ::setrlimit(RLIMIT_NOFILE, &limit);
    }
}

}  // namespace

// --- 4. report -----------------------------------------------------------------------

int main(int argc, char** argv) {
    const bench::Arguments args(argc, argv,
                                "bench_hub_relay: the hub's relay against a bare TLS WebSocket "
                                "echo server\nUsage: bench_hub_relay [--quick]\n",
                                {"--quick"});
    const bool quick = args.flag("--quick");
    const auto length = quick ? 500ms : 2000ms;
    const std::size_t idleClients = quick ? 200 : 5000;
    raiseFileLimit();
    platform::log::setConsoleEnabled(false);

    std::printf("hub relay vs bare WSS echo, loopback TLS, %d server threads, %d client threads\n",
                kServerThreads, kClientThreads);
    std::printf(
        "round trip: one %zu-byte message in flight per client, hub messages addressed to the "
        "sender\n",
        kTextSize);
    std::printf(
        "throughput: %d in flight per client, hub messages addressed to a partner client\n\n",
        kWindow);
    std::printf("%8s | %12s %12s %6s | %10s %10s %6s | %10s %10s %6s\n", "clients", "hub msg/s",
                "echo msg/s", "ratio", "hub p50us", "echo p50us", "ratio", "hub p99us",
                "echo p99us", "ratio");
    std::vector<std::tuple<std::size_t, double, double>> cpuRows;
    // All even, so every client has a partner in the throughput phase.
    for (const std::size_t clients : {std::size_t{2}, std::size_t{100}, std::size_t{1000}}) {
        // Hub and echo run one after the other and never together, so they do not compete for the
        // processor.
        const Measured hub = measure(ServerKind::hub, clients, length);
        const Measured echo = measure(ServerKind::echo, clients, length);
        // Ratios are hub over echo: for messages per second a larger one favours the hub, for the
        // two latencies a smaller one does.
        std::printf("%8zu | %12.0f %12.0f %6.2f | %10.1f %10.1f %6.2f | %10.1f %10.1f %6.2f\n",
                    clients, hub.throughput.messagesPerSecond, echo.throughput.messagesPerSecond,
                    hub.throughput.messagesPerSecond / echo.throughput.messagesPerSecond,
                    hub.roundTrip.p50Micros, echo.roundTrip.p50Micros,
                    hub.roundTrip.p50Micros / echo.roundTrip.p50Micros, hub.roundTrip.p99Micros,
                    echo.roundTrip.p99Micros, hub.roundTrip.p99Micros / echo.roundTrip.p99Micros);
        // Shows each row as soon as it is measured, even when the output goes to a file or a pipe.
        std::fflush(stdout);
        cpuRows.emplace_back(clients, hub.throughput.serverCpuMicrosPerMessage,
                             echo.throughput.serverCpuMicrosPerMessage);
    }
    std::printf("\nserver CPU per message in the throughput phase (user + system)\n");
    std::printf("%8s | %10s %10s %6s\n", "clients", "hub us", "echo us", "ratio");
    for (const auto& [clients, hub, echo] : cpuRows) {
        std::printf("%8zu | %10.2f %10.2f %6.2f\n", clients, hub, echo, hub / echo);
    }
    std::fflush(stdout);
    const IdleBytes hubIdle = idleBytesPerConnection(ServerKind::hub, idleClients);
    const IdleBytes echoIdle = idleBytesPerConnection(ServerKind::echo, idleClients);
    const IdleBytes clouddIdle = idleBytesOfCloudd(idleClients);
    std::printf("\n%zu idle connections, server bytes per connection %6s %8s %6s %8s %6s\n",
                idleClients, "hub", "echo", "ratio", "cloudd", "ratio");
    const auto ratio = [](std::size_t value, std::size_t echo) {
        // An echo figure can be 0, as perConnection returns that when there was no growth; the
        // ratio is then printed as 0.
        return echo != 0 ? static_cast<double>(value) / static_cast<double>(echo) : 0.0;
    };
    // The cloudd columns are left out when no value is given.
    const auto row = [&](const char* what, std::size_t hub, std::size_t echo,
                         std::optional<std::size_t> cloudd) {
        std::printf("  %-48s %8zu %8zu %6.2f", what, hub, echo, ratio(hub, echo));
        if (cloudd) {
            std::printf(" %8zu %6.2f", *cloudd, ratio(*cloudd, echo));
        }
        std::printf("\n");
    };
    row("resident, 1 s after the last login", hubIdle.resident, echoIdle.resident,
        clouddIdle.resident);
    row("resident, freed memory handed back", hubIdle.residentHandedBack,
        echoIdle.residentHandedBack, clouddIdle.residentHandedBack);
    // cloudd has no report pipe, so there is no heap figure for it.
    row("heap in use", hubIdle.heapInUse, echoIdle.heapInUse, std::nullopt);
    return 0;
}
