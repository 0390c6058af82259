/*
 * Builds the whole service in the constructor, runs it on one thread per io_context, and takes it
 * down in a fixed order. Construction goes from checks to the locked data directory, certificates,
 * store, hub, bound acceptor and web API, each step using what the earlier ones made; nothing is
 * served until start(). The first context also carries the acceptor and the memory release timer.
 * stop() closes the intake, waits for the connections while the threads still run, then joins them
 * and checkpoints the database.
 */
#include "backend/server/server.h"

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/address.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl/context.hpp>
#include <charconv>
#include <future>
#include <thread>

#include "backend/server/data_dir_lock.h"
#include "backend/server/descriptor_limit.h"
#include "backend/server/listener.h"
#include "backend/server/login_throttle.h"
#include "backend/server/memory_release.h"
#include "backend/server/session_tracker.h"
#include "backend/server/store_directory.h"
#include "backend/store/seed.h"
#include "backend/webapi/web_api.h"
#include "platform/log/log.h"
#include "platform/net/tls/certificate_authority.h"
#include "platform/net/tls/ssl_context.h"

namespace cloudd::server {

namespace asio = boost::asio;

// Accepts "name:port" and "[v6]:port" and returns the host without brackets: "[::1]:443" gives
// "::1" and 443. Nothing is resolved here, so any non-empty host passes.
std::optional<std::pair<std::string, std::uint16_t>> splitHostPort(const std::string& text) {
    std::string host;
    std::string port;
    if (!text.empty() && text.front() == '[') {
        auto close = text.find(']');
        if (close == std::string::npos || close + 1 >= text.size() || text[close + 1] != ':') {
            return std::nullopt;
        }
        host = text.substr(1, close - 1);
        port = text.substr(close + 2);
    } else {
        // More than one colon without brackets is refused, since "::1:443" could be an address
        // alone or an address with a port.
        auto colon = text.rfind(':');
        if (colon == std::string::npos || text.find(':') != colon)
            return std::nullopt;
        host = text.substr(0, colon);
        port = text.substr(colon + 1);
    }
    unsigned value = 0;
    // The whole text must be consumed, so "80x" fails because end stops at the x. A sign or a
    // leading space fails as well, a number too large for unsigned sets ec, and 65536 is caught by
    // the range test. Port 0 is valid.
    auto [end, ec] = std::from_chars(port.data(), port.data() + port.size(), value);
    if (host.empty() || port.empty() || ec != std::errc{} || end != port.data() + port.size() ||
        value > 65535) {
        return std::nullopt;
    }
    return std::make_pair(host, static_cast<std::uint16_t>(value));
}

namespace {
// A host as it stands in a URL: IPv6 addresses in brackets.
std::string urlHost(const std::string& host) {
    // Only an IPv6 address contains a colon once the port is split off, so the colon alone
    // decides.
    return host.find(':') != std::string::npos ? "[" + host + "]" : host;
}

// Descriptors kept out of the connection cap: the listener and its reserve, each
// thread's event queue, the database and its journal, the log, certificate files.
std::size_t descriptorsBesideConnections(unsigned threads) {
    // Eight threads reserve 64 + 32 = 96 descriptors.
    return 64 + 4 * static_cast<std::size_t>(threads);
}

ConnectionLimits fittedToDescriptors(ConnectionLimits limits, unsigned threads) {
    const DescriptorLimit descriptors = currentDescriptorLimit();
    const std::size_t reserved = descriptorsBesideConnections(threads);
    if (descriptors.soft == 0)
        return limits;
    // With a soft limit of 1024 and eight threads, 928 connections fit. The comparison comes
    // before the subtraction because the values are unsigned and a low limit would wrap round to a
    // huge number; in that case one connection is still allowed. A soft limit of 0 has already
    // returned the limits unchanged.
    const std::size_t room = descriptors.soft > reserved + 1 ? descriptors.soft - reserved : 1;
    if (limits.total > room) {
        platform::log::warning(
            "cloudd: at most {} connections instead of {}: the descriptor limit is {}", room,
            limits.total, descriptors.soft);
        limits.total = room;
    }
    return limits;
}
}  // namespace

// Members are destroyed from the bottom up, so their order is part of the shutdown: the listener
// and the contexts, with the handlers they still hold, go before the shared HTTP state, the gate,
// the hub and the store those handlers refer to. options comes first because accountCreations is
// built from it.
struct Server::Impl {
    explicit Impl(ServerOptions o)
        : options(std::move(o)),
          tls(asio::ssl::context::tls_server),
          accountCreations(options.accountsPerPeer) {}

    ServerOptions options;
    std::unique_ptr<DataDirLock> lock;  // first in, last out: held while anything runs
    platform::net::tls::TlsFiles tlsFiles;
    asio::ssl::context tls;
    std::unique_ptr<store::Store> store;
    std::unique_ptr<webapi::WebApi> api;
    std::shared_ptr<LoginThrottle> logins;
    BackoffTable accountCreations;
    std::shared_ptr<StoreDirectory> directory;
    std::unique_ptr<hub::Hub> hub;
    std::unique_ptr<ConnectionGate> gate;
    // Declared before the contexts: sessions destroyed with a context still report here.
    SessionTracker tracker;
    std::unique_ptr<HttpShared> shared;
    std::vector<std::unique_ptr<asio::io_context>> contexts;
    // Keeps run() from returning while a context has nothing to do, as the workers that hold no
    // acceptor do until a connection reaches them.
    std::vector<asio::executor_work_guard<asio::io_context::executor_type>> guards;
    std::shared_ptr<Listener> listener;
    std::shared_ptr<MemoryRelease> memoryRelease;
    std::vector<std::thread> threads;
    std::uint16_t port = 0;
    bool started = false;
    bool stopped = false;
};

Server::Server(ServerOptions options) : impl_(std::make_unique<Impl>(std::move(options))) {
    Impl& m = *impl_;
    // Everything that can be checked is, before the data directory is touched.
    std::optional<std::string> seedText;
    if (m.options.seedFile) {
        // The text is kept and applied later as it was checked, so a change to the file in between
        // has no effect.
        seedText = store::readSeedFile(*m.options.seedFile);
        store::checkSeedText(*seedText, m.options.seedFile->string());
    }
    std::vector<std::string> names{m.options.listenHost, "localhost", "127.0.0.1"};
    if (!m.options.publicHost.empty()) {
        auto split = splitHostPort(m.options.publicHost);
        if (!split)
            throw std::invalid_argument("--public-host must be HOST:PORT");
        names.push_back(split->first);
    }
    std::filesystem::create_directories(m.options.dataDir);
    // Taken before the certificates and the database are touched, so both are created or opened
    // only under the lock.
    m.lock = std::make_unique<DataDirLock>(m.options.dataDir);

    std::vector<std::string> unique;
    for (const auto& name : names) {
        // The wildcard addresses name no host a client could connect to, so they stay out of the
        // certificate. Duplicates are dropped too: listening on "localhost" lists it once.
        if (name != "0.0.0.0" && name != "::" &&
            std::find(unique.begin(), unique.end(), name) == unique.end()) {
            unique.push_back(name);
        }
    }
    m.tlsFiles = platform::net::tls::ensureLocalCertificates(m.options.dataDir / "tls", unique);
    m.tls = platform::net::tls::makeServerContext(m.tlsFiles.serverCert, m.tlsFiles.serverKey);

    m.store = std::make_unique<store::Store>(m.options.dataDir / "cloudd.db");
    if (seedText) {
        store::SeedSummary summary =
            store::applySeedText(*m.store, *seedText, m.options.seedFile->string());
        platform::log::info(
            "cloudd: seed applied: {} game(s), {} item class(es), {} scene(s), "
            "{} new account(s)",
            summary.games, summary.itemClasses, summary.scenes, summary.accountsCreated);
    }

    unsigned threadCount = m.options.threads;
    // hardware_concurrency() may return 0 when the count is unknown, hence the floor of one; the
    // code below needs at least the first context.
    if (threadCount == 0)
        threadCount = std::max(1u, std::thread::hardware_concurrency());
    std::vector<asio::io_context*> workers;
    for (unsigned i = 0; i < threadCount; ++i) {
        // The hint of 1 tells asio that a single thread runs this context, which is what start()
        // arranges.
        m.contexts.push_back(std::make_unique<asio::io_context>(1));
        workers.push_back(m.contexts.back().get());
    }

    m.logins = std::make_shared<LoginThrottle>(m.options.loginsPerAccount, m.options.loginsPerPeer);
    m.directory = std::make_shared<StoreDirectory>(*m.store, m.options.serverNumber, m.logins);
    m.hub = std::make_unique<hub::Hub>(m.directory, m.options.hub);

    boost::system::error_code notAnAddress;
    auto address = asio::ip::make_address(m.options.listenHost, notAnAddress);
    if (notAnAddress) {
        // A host name ("localhost"): listen on its first address.
        asio::ip::tcp::resolver resolver(*m.contexts[0]);
        // A blocking look-up, which is acceptable because no thread is serving yet; a failed
        // resolution throws and ends construction.
        auto results = resolver.resolve(m.options.listenHost, "");
        if (results.empty())
            throw std::invalid_argument("--listen host has no address");
        address = results.begin()->endpoint().address();
    }
    auto acceptor =
        Listener::bind(*m.contexts[0], asio::ip::tcp::endpoint(address, m.options.listenPort));
    // Read back from the socket because the requested port may be 0, and read here because the
    // acceptor is moved into the listener below while the announced address already needs the
    // number.
    m.port = acceptor.local_endpoint().port();

    webapi::WebApiSettings settings;
    settings.serverNumber = m.options.serverNumber;
    // The listen host needs its brackets restored before a port is appended; the public host is
    // used exactly as given.
    settings.messagingHost = m.options.publicHost.empty()
                                 ? urlHost(m.options.listenHost) + ":" + std::to_string(m.port)
                                 : m.options.publicHost;
    settings.apiBase = "https://" + settings.messagingHost;
    m.api = std::make_unique<webapi::WebApi>(*m.store, settings);
    HttpTimeouts timeouts{m.options.handshakeTimeout, m.options.requestTimeout,
                          m.options.idleTimeout, m.options.writeTimeout};
    // Holds references to the members, not copies, so one throttle and one tracker serve all HTTP
    // sessions.
    m.shared = std::make_unique<HttpShared>(
        HttpShared{*m.api, *m.hub, m.tracker, timeouts, *m.logins, m.accountCreations});
    m.gate =
        std::make_unique<ConnectionGate>(fittedToDescriptors(m.options.connections, threadCount));
    m.listener =
        std::make_shared<Listener>(std::move(acceptor), workers, m.tls, *m.shared, *m.gate);
    m.memoryRelease = std::make_shared<MemoryRelease>(*m.contexts[0], *m.gate);
}

// stop() can safely run a second time, so an explicit stop before destruction does no harm.
Server::~Server() {
    stop();
}

std::uint16_t Server::port() const {
    return impl_->port;
}

std::size_t Server::maxConnections() const {
    return impl_->gate->limits().total;
}

const std::filesystem::path& Server::caFile() const {
    return impl_->tlsFiles.caCert;
}

store::Store& Server::store() {
    return *impl_->store;
}

void Server::start() {
    Impl& m = *impl_;
    if (m.started)
        return;
    m.started = true;
    // The guards must exist before the threads start, or a thread could find its context empty,
    // return from run() and leave its connections unserved.
    for (auto& context : m.contexts)
        m.guards.push_back(asio::make_work_guard(*context));
    // Work started here only queues on the first context; its handlers run once the threads below
    // call run().
    m.listener->start();
    m.memoryRelease->start();
    for (auto& context : m.contexts) {
        m.threads.emplace_back([ctx = context.get()] {
            // A handler's exception must not end the thread and the service with it.
            for (;;) {
                try {
                    // After an exception run() can be called again without a restart, and carries
                    // on with the remaining handlers. A normal return means the context was
                    // stopped or has run out of work, so the thread ends.
                    ctx->run();
                    return;
                } catch (const std::exception& e) {
                    platform::log::error("cloudd: a handler failed: {}", e.what());
                }
            }
        });
    }
    const ConnectionLimits& limits = m.gate->limits();
    platform::log::info(
        "cloudd: listening on {}:{} with {} thread(s); at most {} connections, {} per peer{}",
        urlHost(m.options.listenHost), m.port, m.contexts.size(), limits.total, limits.perPeer,
        limits.limitLoopback ? " (loopback included)" : " (loopback excepted)");
}

void Server::stop() {
    Impl& m = *impl_;
    if (m.stopped)
        return;
    // Set before the work starts, so a later call returns at once. A server that was never started
    // skips to the release of the listener and the checkpoint.
    m.stopped = true;
    if (m.started) {
        platform::log::info("cloudd: stopping");
        // The intake closes first, then the open sessions are told to stop. All of this, and both
        // waits below, rely on the I/O threads still running, since the closing itself happens in
        // their handlers.
        m.listener->stop();
        m.memoryRelease->stop();
        m.tracker.stopAll();
        // Shared with the callback because the wait below can give up after ten seconds, and a
        // late callback must still find a living promise.
        auto hubClosed = std::make_shared<std::promise<void>>();
        auto hubDone = hubClosed->get_future();
        m.hub->shutdown([hubClosed] { hubClosed->set_value(); });
        if (hubDone.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
            platform::log::warning("cloudd: messaging connections did not all close in time");
        }
        if (!m.tracker.waitUntilEmpty(std::chrono::seconds(10))) {
            platform::log::warning("cloudd: {} HTTP connection(s) did not close in time",
                                   m.tracker.size());
        }
        // Dropping the guards alone would let each thread finish its pending work first; stop()
        // makes run() return even when a connection outlasted the waits.
        m.guards.clear();
        for (auto& context : m.contexts)
            context->stop();
        for (auto& thread : m.threads)
            thread.join();
        m.threads.clear();
    }
    // Released after the join, so no handler is using them, and while the contexts that their
    // acceptor and timers belong to still exist.
    m.listener.reset();
    m.memoryRelease.reset();
    try {
        // Runs last, when no I/O thread can write to the store any more. The exception is only
        // logged because the destructor also comes through here, and one leaving it would end the
        // process.
        m.store->checkpoint();
        platform::log::info("cloudd: database checkpointed; stopped");
    } catch (const std::exception& e) {
        platform::log::error("cloudd: checkpoint failed: {}", e.what());
    }
}

}  // namespace cloudd::server
