// cloudd --data-dir DIR --listen HOST:PORT [--seed FILE] [--public-host HOST:PORT] ...
//
// Prints the bound address and the CA file on standard output, then serves until
// SIGINT or SIGTERM, and stops in order (see Server::stop). Exit status: 0 after a
// signal, 1 when it cannot start, 2 for a usage error.

#include <pthread.h>

#include <CLI/CLI.hpp>
#include <csignal>
#include <cstdio>
#include <iostream>

#include "backend/server/descriptor_limit.h"
#include "backend/server/server.h"
#include "platform/log/log.h"

namespace {

constexpr int kUsageError = 2;

std::chrono::milliseconds ms(long value) {
    return std::chrono::milliseconds(value);
}

}  // namespace

int main(int argc, char** argv) {
    CLI::App app{"cloudd: the development cloud backend"};
    cloudd::server::ServerOptions options;
    std::string dataDir;
    // Port 0 leaves the choice to the system, which is why the port really bound is printed once
    // the server is up.
    std::string listen = "127.0.0.1:0";
    std::string seed;
    // -1 stands for "not given": the option's check refuses negative values, so only an absent
    // option leaves it, and the hub's own default then stays in force. An explicit 0 is passed on.
    long keepAliveMs = -1;
    long delayProbeMs = -1;
    // Durations are parsed as plain numbers and converted after parsing. Starting from the values
    // in ServerOptions makes the help text show the real defaults, and an option left out writes
    // the same value back.
    long handshakeMs = options.handshakeTimeout.count();
    long requestMs = options.requestTimeout.count();
    long idleMs = options.idleTimeout.count();
    int accountFailures = options.loginsPerAccount.freeStrikes;
    int peerFailures = options.loginsPerPeer.freeStrikes;
    int peerAccounts = options.accountsPerPeer.freeStrikes;
    // The three back-off timings take their defaults from the per-account policy alone, but are
    // later written to all three policies.
    long backoffMs = options.loginsPerAccount.firstDelay.count();
    long backoffMaxMs = options.loginsPerAccount.maxDelay.count();
    long backoffForgetMs = options.loginsPerAccount.forgetAfter.count();

    // Required, but checked after parsing, so that an unknown option is named first.
    app.add_option("--data-dir", dataDir, "directory of the database and the TLS files (required)");
    app.add_option("--listen", listen, "HOST:PORT to listen on; port 0 picks a free one")
        ->capture_default_str();
    app.add_option("--seed", seed, "seed file (JSON) to apply at start");
    app.add_option("--public-host", options.publicHost,
                   "HOST:PORT the locator announces (default: the listen address)");
    app.add_option("--threads", options.threads, "I/O threads (default: one per core)");
    app.add_option("--server-number", options.serverNumber, "the messaging server number (srv)")
        ->capture_default_str();
    app.add_option("--keepalive-ms", keepAliveMs,
                   "messaging keep-alive probe interval in ms, 0: none (default 15000)")
        ->check(CLI::NonNegativeNumber);
    app.add_option("--delay-probe-ms", delayProbeMs,
                   "messaging delay probe interval in ms, 0: none (default 30000)")
        ->check(CLI::NonNegativeNumber);
    // Bound straight to the options structure, so the parsed value needs no copying afterwards.
    // Zero is refused here; the server may still lower the number when it compares it with the
    // descriptor limit.
    app.add_option("--max-connections", options.connections.total,
                   "open connections in all (lowered to what the descriptor limit allows)")
        ->capture_default_str()
        ->check(CLI::PositiveNumber);
    app.add_option("--max-connections-per-peer", options.connections.perPeer,
                   "open connections of one IPv4 address or IPv6 /64")
        ->capture_default_str()
        ->check(CLI::PositiveNumber);
    app.add_flag("--limit-loopback", options.connections.limitLoopback,
                 "apply the per-peer limits and back-offs to loopback peers too");
    app.add_option("--handshake-timeout-ms", handshakeMs, "bound on the TLS handshake")
        ->capture_default_str()
        ->check(CLI::PositiveNumber);
    app.add_option("--request-timeout-ms", requestMs,
                   "bound on the first request's head, and on the rest of any head once begun")
        ->capture_default_str()
        ->check(CLI::PositiveNumber);
    app.add_option("--idle-timeout-ms", idleMs,
                   "bound on waiting for the next request of a kept-alive connection")
        ->capture_default_str()
        ->check(CLI::PositiveNumber);
    // Zero is accepted, unlike for the connection caps and the timeouts: it sets the number of
    // free strikes to none.
    app.add_option("--login-failures-per-account", accountFailures,
                   "failed messaging logins of one account before it backs off")
        ->capture_default_str()
        ->check(CLI::NonNegativeNumber);
    app.add_option("--login-failures-per-peer", peerFailures,
                   "failed messaging logins from one peer before it backs off")
        ->capture_default_str()
        ->check(CLI::NonNegativeNumber);
    app.add_option("--accounts-per-peer", peerAccounts,
                   "registrations and quick accounts one peer may ask for before it backs off")
        ->capture_default_str()
        ->check(CLI::NonNegativeNumber);
    app.add_option("--backoff-ms", backoffMs,
                   "first wait of a back-off, doubled per further attempt; 0: no back-off")
        ->capture_default_str()
        ->check(CLI::NonNegativeNumber);
    app.add_option("--backoff-max-ms", backoffMaxMs, "longest wait of a back-off")
        ->capture_default_str()
        ->check(CLI::NonNegativeNumber);
    app.add_option("--backoff-forget-ms", backoffForgetMs,
                   "quiet time after which an account's or a peer's attempts are forgotten")
        ->capture_default_str()
        ->check(CLI::NonNegativeNumber);
    try {
        // CallForHelp derives from ParseError, so it has to be caught first; otherwise --help
        // would be reported as a usage error. app.exit() prints the help and returns its exit
        // status.
        app.parse(argc, argv);
    } catch (const CLI::CallForHelp& e) {
        return app.exit(e);
    } catch (const CLI::ParseError& e) {
        std::cerr << "cloudd: " << e.what() << "\n(cloudd --help lists the options)\n";
        return kUsageError;
    }
    if (dataDir.empty()) {
        std::cerr << "cloudd: --data-dir is required\n(cloudd --help lists the options)\n";
        return kUsageError;
    }
    // The address is split before anything is created or locked, so a malformed one costs nothing
    // but the message.
    auto hostPort = cloudd::server::splitHostPort(listen);
    if (!hostPort) {
        std::cerr << "cloudd: --listen must be HOST:PORT\n";
        return kUsageError;
    }

    // The signals are taken by sigwait below; every thread started later inherits the mask.
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    // Blocking has to come before the Server exists, because a thread started with the signals
    // unblocked could take one and end the process by its default action. A signal that arrives
    // during start-up stays pending until sigwait takes it, so the server comes up and then stops
    // in order.
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);

    options.dataDir = dataDir;
    options.listenHost = hostPort->first;
    options.listenPort = hostPort->second;
    // Without --seed the optional stays unset, and the server then skips reading and applying a
    // seed altogether.
    if (!seed.empty())
        options.seedFile = seed;
    if (keepAliveMs >= 0)
        options.hub.keepAliveInterval = ms(keepAliveMs);
    if (delayProbeMs >= 0)
        options.hub.delayProbeInterval = ms(delayProbeMs);
    options.handshakeTimeout = ms(handshakeMs);
    options.requestTimeout = ms(requestMs);
    options.idleTimeout = ms(idleMs);
    // One set of timings serves accounts, peers and account creation alike: --backoff-ms 200 makes
    // the first wait 200 ms in all three, replacing whatever each policy had by default. Only the
    // free strikes differ between them.
    for (auto* policy :
         {&options.loginsPerAccount, &options.loginsPerPeer, &options.accountsPerPeer}) {
        policy->firstDelay = ms(backoffMs);
        policy->maxDelay = ms(backoffMaxMs);
        policy->forgetAfter = ms(backoffForgetMs);
    }
    options.loginsPerAccount.freeStrikes = accountFailures;
    options.loginsPerPeer.freeStrikes = peerFailures;
    options.accountsPerPeer.freeStrikes = peerAccounts;

    // Must run before the Server is built, since its constructor fits the connection cap to the
    // descriptor limit in force at that moment.
    cloudd::server::raiseDescriptorLimit();
    try {
        // The constructor has already bound the port and opened the database. If start() throws,
        // leaving this block destroys the server, and its destructor stops what was begun.
        cloudd::server::Server server(options);
        server.start();
        // The final std::endl flushes, so a process reading this output through a pipe sees the
        // port before the main thread blocks in sigwait.
        std::cout << "cloudd: listening on " << options.listenHost << ":" << server.port() << "\n"
                  << "cloudd: port " << server.port() << "\n"
                  << "cloudd: CA file " << server.caFile().string() << std::endl;
        int received = 0;
        // The main thread does no serving; it sleeps here while the I/O threads work, and goes on
        // with the first of the two signals.
        sigwait(&signals, &received);
        platform::log::info("cloudd: signal {} received", received);
        // Stopping here keeps the shutdown inside the try block; the call made later by the
        // destructor then returns at once.
        server.stop();
    } catch (const std::exception& e) {
        platform::log::error("cloudd: {}", e.what());
        return 1;
    }
    return 0;
}
