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
    // Bounds on the TLS handshake, on waiting for a request and on writing a reply.
    std::chrono::milliseconds handshakeTimeout{10000};
    std::chrono::milliseconds idleTimeout{60000};
    std::chrono::milliseconds writeTimeout{15000};
};

class Server {
  public:
    // Creates the data directory, the local CA and server certificate (first start),
    // the database, applies the seed, and binds. Throws on any failure.
    explicit Server(ServerOptions options);
    ~Server();
    Server(const Server&) = delete;
    Server& operator=(const Server&) = delete;

    std::uint16_t port() const;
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
