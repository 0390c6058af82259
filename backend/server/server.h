#pragma once
// cloudd: one HTTPS port for the locator, the web API and the messaging hub's
// WebSocket upgrade, over the store in the data directory.
//
// Threads: the constructor prepares everything and binds the port; start() runs one
// io_context per thread; stop() (never from one of those threads) ends the service in
// order: no new connections, HTTP requests in progress finished, the hub's
// connections closed with their close-time messages delivered, the database
// checkpointed.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "backend/hub/hub.h"
#include "backend/server/backoff_table.h"
#include "backend/server/connection_gate.h"
#include "backend/store/store.h"

namespace cloudd::server {

struct ServerOptions {
    std::filesystem::path dataDir;
    std::string listenHost = "127.0.0.1";
    std::uint16_t listenPort = 0;  // 0: any free port
    std::optional<std::filesystem::path> seedFile;
    // host:port the locator announces; empty: the listen host and the bound port.
    std::string publicHost;
    std::uint32_t serverNumber = 1;
    unsigned threads = 0;  // 0: one per core
    hub::HubConfig hub;
    // Caps on open connections; `connections.total` is lowered to what the descriptor
    // limit leaves room for.
    ConnectionLimits connections;
    // Bounds on the TLS handshake, on the head of the first request (and on the rest of
    // any head once it began), on waiting for a later request and on writing a reply.
    std::chrono::milliseconds handshakeTimeout{5000};
    std::chrono::milliseconds requestTimeout{5000};
    std::chrono::milliseconds idleTimeout{60000};
    std::chrono::milliseconds writeTimeout{15000};
    // Back-off of failed messaging logins per account and per peer, and of new accounts
    // (registrations, quick accounts) per peer; a first delay of zero turns one off.
    BackoffPolicy loginsPerAccount{5};
    BackoffPolicy loginsPerPeer{20};
    BackoffPolicy accountsPerPeer{20};
};

class Server {
  public:
    // Reads and checks the seed file, then creates the data directory and locks it
    // (DataDirLocked when another process holds it), the local CA and server
    // certificate (first start), the database, applies the seed, and binds. Throws on
    // any failure; nothing is written before the seed file has passed.
    explicit Server(ServerOptions options);
    ~Server();
    Server(const Server&) = delete;
    Server& operator=(const Server&) = delete;

    std::uint16_t port() const;
    // The cap on open connections in force (see ServerOptions::connections).
    std::size_t maxConnections() const;
    // The CA certificate clients trust.
    const std::filesystem::path& caFile() const;
    store::Store& store();

    void start();
    // Idempotent; returns when the service has ended.
    void stop();

  private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

// Splits "host:port" or "[v6]:port"; std::nullopt when malformed.
std::optional<std::pair<std::string, std::uint16_t>> splitHostPort(const std::string& text);

}  // namespace cloudd::server
