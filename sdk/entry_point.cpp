#include "sdk/entry_point.h"

#include <atomic>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "platform/engine/engine.h"
#include "platform/log/log.h"
#include "platform/net/http/async_http_client.h"
#include "platform/net/tls/trust.h"
#include "platform/prefs/preferences.h"
#include "sdk/core/cloud_game.h"
#include "sdk/core/database_thread_pool.h"
#include "sdk/core/detail/launch_hooks.h"
#include "sdk/core/invalid_operation.h"
#include "sdk/core/thread_model.h"
#include "sdk/messaging/detail/finishing_threads.h"
#include "sdk/messaging/detail/vant_client.h"
#include "sdk/webapi/cloud_system.h"
#include "sdk/webapi/uwww.h"
#include "sdk/webapi/webapi.h"

namespace cloud {
namespace {

// The one running SDK of the process.
struct LiveSdk {
    std::mutex lock;  // guards running; a leaf lock
    bool running = false;
};

LiveSdk& liveSdk() {
    static LiveSdk* const instance = new LiveSdk();  // never destroyed, by design
    return *instance;
}

[[noreturn]] void failLoudly(const std::string& message) {
    platform::log::error("cloud: {}", message);
    throw InvalidOperationError(message);
}

// The connections launched through one SDK, so that its shutdown can dispose those
// still alive. Shared with the launch hook, which may outlive the SDK in a copy.
struct LaunchLedger {
    std::mutex lock;  // guards games; a leaf lock, held for no call into a connection
    std::vector<std::weak_ptr<CloudGame>> games;

    void record(const std::shared_ptr<CloudGame>& game) {
        std::lock_guard guard(lock);
        std::erase_if(games, [](const auto& known) { return known.expired(); });
        games.push_back(game);
    }
    std::vector<std::shared_ptr<CloudGame>> alive() {
        std::vector<std::shared_ptr<CloudGame>> out;
        std::lock_guard guard(lock);
        for (const auto& known : games) {
            if (auto game = known.lock()) {
                out.push_back(std::move(game));
            }
        }
        return out;
    }
};

detail::MessagingClientMaker messagingClientMaker(const SdkSetup& setup) {
    if (setup.messagingClient) {
        return setup.messagingClient;
    }
    std::optional<std::int32_t> handshake;
    if (setup.handshakeTimeout) {
        handshake = static_cast<std::int32_t>(setup.handshakeTimeout->count());
    }
    return detail::vantClientMaker(setup.loginServices, setup.socketFactory, handshake);
}

}  // namespace

struct Sdk::Running {
    explicit Running(const SdkSetup& given) : setup(given) {}

    // Game thread. Each step in the order the header gives.
    void begin();
    bool end();
    void undoProcessSettings();

    SdkSetup setup;
    std::shared_ptr<LaunchLedger> ledger = std::make_shared<LaunchLedger>();
    std::unique_ptr<platform::log::SinkAttachment> sink;
    std::atomic<bool> ended{false};  // written on the game thread, read on any
};

void Sdk::Running::begin() {
    if (setup.logSink) {
        sink = std::make_unique<platform::log::SinkAttachment>(setup.logSink);
    }
    if (!setup.logToStandardError) {
        platform::log::setConsoleEnabled(false);
    }
    platform::net::tls::setExtraCaFile(setup.extraCaFile);
    if (!setup.webApiHost.empty()) {
        CloudSystem::ServerProvider(setup.webApiHost, setup.https);
    }
    platform::net::http::AsyncHttpClient::instance().restart();
    if (setup.webApiMode == WebApiMode::pump && !CloudSystem::KelmEnvironment()) {
        failLoudly("cloud::start: the web API could not switch to pump mode");
    }

    detail::LaunchHooks hooks;
    hooks.engine = setup.engine;
    // The launch runs on the game thread, where the pump is made at once.
    hooks.enableWebPump = [](CloudGame&) { _UWWW_::instance().ensurePump(); };
    hooks.createMessagingClient = [ledger = ledger, make = messagingClientMaker(setup)](
                                      const std::shared_ptr<CloudGame>& game) {
        ledger->record(game);
        return make(game);
    };
    detail::setLaunchHooks(std::move(hooks));
    platform::log::info("cloud: SDK started ({} web API{})",
                        setup.webApiMode == WebApiMode::pump ? "pump" : "direct",
                        setup.webApiHost.empty() ? "" : " at " + setup.webApiHost);
}

bool Sdk::Running::end() {
    detail::setLaunchHooks({});
    const auto games = ledger->alive();
    for (const auto& game : games) {
        game->Dispose();
    }
    const bool joined = detail::JoinMessagingThreads(setup.threadJoinLimit);
    if (joined) {
        // The threads of clients whose connection the game still holds have left their
        // work but not ended: they end here, not at the process's exit.
        for (const auto& game : games) {
            if (const auto client = game->vant()) {
                client->joinEndedThreads();
            }
        }
    }
    // Saves made just before the quit are on the database pool: let them reach the
    // server (their reports go nowhere now), then stop the HTTP client under them.
    if (!_DatabaseThreadPool_::instance().waitUntilIdle(std::chrono::steady_clock::now() +
                                                        setup.serviceCallLimit)) {
        platform::log::warning("cloud: service calls still under way at shutdown were cut off");
    }
    platform::net::http::AsyncHttpClient::instance().shutdown();
    platform::Preferences& preferences =
        setup.preferences != nullptr ? *setup.preferences : platform::Preferences::instance();
    preferences.save();  // logs its own failure
    platform::log::info("cloud: SDK shut down");
    undoProcessSettings();
    return joined;
}

void Sdk::Running::undoProcessSettings() {
    _UWWW_::instance().uwpHandle(nullptr);
    _UWWW_::instance().setwebapidomain("");
    _UWWW_::instance().setwebapidhttps(true);
    _webapi_::resetEndpoints();
    _ThreadModel_::instance().UsePSTA = false;
    _ThreadModel_::instance().UseASYNC = false;
    platform::net::tls::setExtraCaFile(std::nullopt);
    if (!setup.logToStandardError) {
        platform::log::setConsoleEnabled(true);
    }
    sink.reset();
    std::lock_guard guard(liveSdk().lock);
    liveSdk().running = false;
}

Sdk start(const SdkSetup& setup) {
    if (setup.engine == nullptr) {
        failLoudly("cloud::start: SdkSetup::engine is required");
    }
    if (platform::engine::Engine::current() != setup.engine) {
        failLoudly("cloud::start: not called on the game thread of SdkSetup::engine");
    }
    bool claimed = false;
    {
        std::lock_guard guard(liveSdk().lock);
        claimed = !liveSdk().running;
        liveSdk().running = true;
    }
    if (!claimed) {
        failLoudly("cloud::start: an SDK is already running; shut it down first");
    }
    auto running = std::make_unique<Sdk::Running>(setup);
    try {
        running->begin();
    } catch (...) {
        running->undoProcessSettings();
        throw;
    }
    return Sdk(std::move(running));
}

Sdk::Sdk() noexcept = default;

Sdk::Sdk(std::unique_ptr<Running> running) noexcept : running_(std::move(running)) {}

Sdk::~Sdk() {
    shutdown();
}

Sdk::Sdk(Sdk&& other) noexcept = default;

Sdk& Sdk::operator=(Sdk&& other) noexcept {
    if (this != &other) {
        shutdown();
        running_ = std::move(other.running_);
    }
    return *this;
}

bool Sdk::running() const noexcept {
    return running_ && !running_->ended;
}

platform::engine::Engine& Sdk::engine() const {
    requireRunning("engine");
    return *running_->setup.engine;
}

const SdkSetup& Sdk::setup() const {
    requireRunning("setup");
    return running_->setup;
}

void Sdk::requireRunning(const char* method) const {
    if (!running()) {
        failLoudly(std::string("cloud::Sdk::") + method +
                   ": the SDK was shut down (or this owner was moved from)");
    }
}

bool Sdk::shutdown() {
    if (!running()) {
        return true;
    }
    running_->ended = true;
    return running_->end();
}

}  // namespace cloud
