#pragma once
// cloud::SdkSetup: what the SDK is started with. Take cloud::defaultSdkSetup(), set the
// engine and what differs, and hand it to cloud::start (sdk/entry_point.h). Plain data:
// copy it freely; cloud::start keeps its own copy.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "sdk/messaging/vant_socket.h"

namespace platform {
class Preferences;
}
namespace platform::engine {
class Engine;
}
namespace platform::log {
class Sink;
}

namespace cloud {

class CloudGame;
class MessagingClientLink;
class VantLoginServices;

// How the web API's requests run: each on its calling thread (direct), or started by a
// per-fixed-step component on the game thread (pump, what a web game needs). A web
// game's launch, and the fallbacks of the locator and the registration, switch to pump
// mode on their own when they need it.
enum class WebApiMode { direct, pump };

struct SdkSetup {
    // Required. The engine whose game thread runs every report of the SDK; the SDK is
    // started, launched and shut down on that thread. It must outlive the SDK.
    platform::engine::Engine* engine = nullptr;

    // The web API's host, "host" or "host:port" (CloudSystem::ServerProvider). Empty:
    // left as it is, for a game that sets it itself.
    std::string webApiHost;
    // "https://" (true) or "http://" for the web API; used with webApiHost.
    bool https = true;
    // A CA certificate file the clients trust beside the system store (a development
    // CA). Absent: the file named by $CLOUD_CA_FILE, if any.
    std::optional<std::filesystem::path> extraCaFile;
    WebApiMode webApiMode = WebApiMode::direct;

    // Receives every log line of the process while the SDK runs, on the logging thread
    // (any thread); it must not log. The SDK logs no password, certificate or GUID.
    std::shared_ptr<platform::log::Sink> logSink;
    // False: the log goes to the sink only, not to standard error, while the SDK runs.
    bool logToStandardError = true;

    // The preferences saved at shutdown. Null: platform::Preferences::instance().
    platform::Preferences* preferences = nullptr;
    // How long shutdown waits for the messaging clients' threads to end.
    std::chrono::milliseconds threadJoinLimit = std::chrono::seconds(5);
    // How long shutdown waits for service calls under way (a save made just before the
    // quit) to reach the server. A failed call is reported no sooner than 2 s after it
    // began, so the default leaves room for one.
    std::chrono::milliseconds serviceCallLimit = std::chrono::seconds(3);
    // Bounds a messaging login from the socket's start to its completion; zero:
    // unbounded. Absent: the connection's iVantTimeout (20000 ms after KelmLaunch).
    std::optional<std::chrono::milliseconds> handshakeTimeout;

    // ---- test doubles; empty: the SDK's own ----
    // The web API calls of the messaging login (locator, channel, nickname, pump).
    std::shared_ptr<VantLoginServices> loginServices;
    // The messaging client's WebSocket.
    VantSocketFactory socketFactory;
    // The whole messaging client of each launch (then the two above are not used).
    std::function<std::shared_ptr<MessagingClientLink>(const std::shared_ptr<CloudGame>& game)>
        messagingClient;
};

// Any thread: a setup with every default (no engine yet).
SdkSetup defaultSdkSetup();

}  // namespace cloud
