// cloudd --data-dir DIR --listen HOST:PORT [--seed FILE] [--public-host HOST:PORT]
//
// Prints the bound address and the CA file on standard output, then serves until
// SIGINT or SIGTERM, and stops in order (see Server::stop).

#include <pthread.h>

#include <CLI/CLI.hpp>
#include <csignal>
#include <cstdio>
#include <iostream>

#include "backend/server/server.h"
#include "platform/log/log.h"

int main(int argc, char** argv) {
    CLI::App app{"cloudd: the development cloud backend"};
    std::string dataDir;
    std::string listen = "127.0.0.1:0";
    std::string seed;
    std::string publicHost;
    unsigned threads = 0;
    std::uint32_t serverNumber = 1;
    long keepAliveMs = -1;
    long delayProbeMs = -1;
    app.add_option("--data-dir", dataDir, "directory of the database and the TLS files")
        ->required();
    app.add_option("--listen", listen, "HOST:PORT to listen on; port 0 picks a free one")
        ->capture_default_str();
    app.add_option("--seed", seed, "seed file (JSON) to apply at start");
    app.add_option("--public-host", publicHost,
                   "HOST:PORT the locator announces (default: the listen address)");
    app.add_option("--threads", threads, "I/O threads (default: one per core)");
    app.add_option("--server-number", serverNumber, "the messaging server number (srv)")
        ->capture_default_str();
    app.add_option("--keepalive-ms", keepAliveMs,
                   "messaging keep-alive probe interval in ms, 0: none (default 15000)");
    app.add_option("--delay-probe-ms", delayProbeMs,
                   "messaging delay probe interval in ms, 0: none (default 30000)");
    CLI11_PARSE(app, argc, argv);

    auto hostPort = cloudd::server::splitHostPort(listen);
    if (!hostPort) {
        std::cerr << "cloudd: --listen must be HOST:PORT\n";
        return 2;
    }

    // The signals are taken by sigwait below; every thread started later inherits the mask.
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);

    cloudd::server::ServerOptions options;
    options.dataDir = dataDir;
    options.listenHost = hostPort->first;
    options.listenPort = hostPort->second;
    if (!seed.empty())
        options.seedFile = seed;
    options.publicHost = publicHost;
    options.threads = threads;
    options.serverNumber = serverNumber;
    if (keepAliveMs >= 0)
        options.hub.keepAliveInterval = std::chrono::milliseconds(keepAliveMs);
    if (delayProbeMs >= 0)
        options.hub.delayProbeInterval = std::chrono::milliseconds(delayProbeMs);

    try {
        cloudd::server::Server server(options);
        server.start();
        std::cout << "cloudd: listening on " << options.listenHost << ":" << server.port() << "\n"
                  << "cloudd: port " << server.port() << "\n"
                  << "cloudd: CA file " << server.caFile().string() << std::endl;
        int received = 0;
        sigwait(&signals, &received);
        platform::log::info("cloudd: signal {} received", received);
        server.stop();
    } catch (const std::exception& e) {
        platform::log::error("cloudd: {}", e.what());
        return 1;
    }
    return 0;
}
