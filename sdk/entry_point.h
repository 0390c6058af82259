#pragma once
// The one way a program starts the SDK and ends it: cloud::start(setup) returns the
// owner of the running SDK, cloud::Sdk; its shutdown() (or its destructor) ends it.
//
//   cloud::SdkSetup setup = cloud::defaultSdkSetup();
//   setup.engine = &runner.engine();
//   setup.webApiHost = "127.0.0.1:8443";
//   setup.extraCaFile = "/tmp/cloudd/tls/ca.crt";
//   cloud::Sdk sdk = cloud::start(setup);
//   ... connections: std::make_shared<cloud::CloudGame>(...)->KelmLaunch() ...
//   runner.engine().requestQuit();  // the quit notice disposes the connections
//   sdk.shutdown();
//
// Start (in this order): the log sink, the trusted CA, the web API's host, scheme and
// mode, the HTTP client's I/O thread, then the launch of every connection wired to
// the messaging client and the web API's pump. Shutdown (in this order): launches are
// refused from then on; every connection launched through this SDK and still alive is
// disposed; the messaging clients' threads are waited for and joined; service calls
// under way are waited for (bounded), so a save made just before the quit arrives; the
// HTTP client's I/O thread stops; the preferences are saved; the process-wide settings that
// start made are undone (the web API back to direct mode without a host, the CA back
// to $CLOUD_CA_FILE's, the sink detached). Shutdown does not touch the engine, which
// may quit before it or not at all.
//
// One SDK runs at a time in a process; after its shutdown a new one may start.
// Threads: start, shutdown and the destructor on the game thread of setup.engine;
// running() on any thread.

#include <memory>

#include "sdk/sdk_setup.h"

namespace cloud {

class Sdk {
  public:
    // Any thread: an owner of nothing (not running), to move a started SDK into.
    Sdk() noexcept;
    // Game thread: shutdown() when still running.
    ~Sdk();
    // Game thread; `other` is left owning nothing.
    Sdk(Sdk&& other) noexcept;
    // Game thread: shuts this one down first when it runs.
    Sdk& operator=(Sdk&& other) noexcept;
    Sdk(const Sdk&) = delete;
    Sdk& operator=(const Sdk&) = delete;

    // Any thread: true from start until shutdown (false for a moved-from owner).
    bool running() const noexcept;

    // Game thread: the engine and the setup it was started with. Throw
    // InvalidOperationError (and log an error) once shut down or moved from.
    platform::engine::Engine& engine() const;
    const SdkSetup& setup() const;

    // Ends the SDK in the order above. Game thread; a second call does nothing. False,
    // with a warning, when some messaging thread had not ended within
    // setup.threadJoinLimit (the rest of the order runs anyway).
    bool shutdown();

  private:
    struct Running;
    friend Sdk start(const SdkSetup& setup);
    explicit Sdk(std::unique_ptr<Running> running) noexcept;
    void requireRunning(const char* method) const;

    std::unique_ptr<Running> running_;
};

// Starts the SDK for setup.engine, on that engine's game thread. Throws
// InvalidOperationError (and logs an error), with nothing changed, when setup.engine is
// null, when this is not its game thread, or when an SDK is already running.
Sdk start(const SdkSetup& setup);

}  // namespace cloud
