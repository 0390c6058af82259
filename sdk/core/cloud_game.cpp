#include "sdk/core/cloud_game.h"

#include <algorithm>
#include <cctype>
#include <utility>

#include "platform/clock/clock.h"
#include "platform/engine/engine.h"
#include "platform/log/log.h"
#include "platform/net/http/connection_limit.h"
#include "platform/thread/background_thread.h"
#include "sdk/core/cloud_codes.h"
#include "sdk/core/detail/handler_exception.h"
#include "sdk/core/game_event_dispatcher.h"
#include "sdk/core/invalid_operation.h"
#include "sdk/core/thread_model.h"

namespace cloud {

namespace detail {

// Lets a pass posted to the game thread find its connection, or learn that it is
// gone: the destructor clears `game` before any member is destroyed.
struct DispatcherLink {
    std::mutex lock;  // guards game; a leaf lock
    CloudGame* game = nullptr;
};

}  // namespace detail

namespace {

constexpr std::int32_t kMinimumConnectionsPerServer = 10;

std::string normalisedUserid(std::string_view userid) {
    std::string out;
    out.reserve(userid.size());
    for (char ch : userid) {
        if (ch == ' ' || ch == '\n' || ch == '\r') {
            continue;
        }
        out.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(ch))));
    }
    return out;
}

// Runs one step of Dispose; its failure must not keep Dispose from its last step.
template <class Step>
void ignoringErrors(Step&& step) {
    try {
        step();
    } catch (...) {
    }
}

}  // namespace

CloudGame::CloudGame() : CloudGame("", "", "", {}) {}

CloudGame::CloudGame(std::string_view userid, std::string_view passwd, std::string_view gguid,
                     std::vector<std::uint8_t> cert)
    : dispatcherLink_(std::make_shared<detail::DispatcherLink>()) {
    fields().iVantTimeout = 15000;
    fields().completionCode = -1;
    __testFirewallMilliSecond = 5000;
    _CloudGame(userid, passwd, gguid, std::move(cert));
}

void CloudGame::_CloudGame(std::string_view userid, std::string_view passwd, std::string_view gguid,
                           std::vector<std::uint8_t> cert) {
    if (platform::isBackgroundThread() && !_ThreadModel_::instance().allowThread) {
        throw InvalidOperationError("new CloudGame() can only be called from the main thread");
    }
    fields().UsePseudoASYNC = true;
    {
        std::lock_guard guard(dispatcherLink_->lock);
        dispatcherLink_->game = this;
    }
    if (!usePseudoAsyncAction_) {
        usePseudoAsyncAction_ = [this] { EventDispatcherAsync(); };
        usePseudoAsyncAction_();
    }
    gameUserid_ = normalisedUserid(userid);
    gamePasswd_ = std::string(passwd);
    gameGGUID_ = std::string(gguid);
    gameCert_ = std::move(cert);
    if (platform::net::http::maxConnectionsPerHost() <= kMinimumConnectionsPerServer) {
        platform::net::http::setMaxConnectionsPerHost(kMinimumConnectionsPerServer);
    }
}

CloudGame::~CloudGame() {
    Dispose();
    std::lock_guard guard(dispatcherLink_->lock);
    dispatcherLink_->game = nullptr;
}

// Any thread.
void CloudGame::Dispose() {
    std::lock_guard guard(disposeLock_);
    if (disposed_.load()) {
        return;
    }
    disposed_.store(true);
    if (vant_) {
        ignoringErrors([&] { vant_->stopStartupThreads(); });
        ignoringErrors([&] { vant_->beginClose(); });
        ignoringErrors([&] { vant_->signalSender(); });
    }
    // Also without a messaging client: one more pass sees the disposal, releases what
    // is queued on the game thread and ends the dispatcher.
    ignoringErrors([&] { mainQueueWaitHandle_.set(); });
    ignoringErrors([&] { schedulePass(); });
    if (eventDispatcherRunner_) {
        ignoringErrors([&] { eventDispatcherRunner_->Dispose(); });
    }
}

// ---- event delivery ----

// Any thread.
void CloudGame::EventQueueEnqueue(STAEvent value) {
    bool claimed = false;
    {
        std::lock_guard guard(interThreadQueueLock_);
        if (disposed_.load()) {
            return;
        }
        interThreadQueue_.push_back(std::move(value));
        mainQueueWaitHandle_.set();
        claimed = claimPassLocked();
    }
    if (claimed) {
        postClaimedPass();
    }
}

// Any thread.
void CloudGame::Deliver(STAEvent report) {
    if (UsePseudoSTA() || UsePseudoASYNC()) {
        EventQueueEnqueue(std::move(report));
    } else if (launcher) {
        launcher(std::move(report));
    }
}

// Game thread (the constructing thread).
void CloudGame::EventDispatcherAsync() {
    std::lock_guard guard(interThreadQueueLock_);
    if (dispatcherStarted_ || dispatcherEnded_.load()) {
        return;
    }
    // Set before the first pass can be posted, so producers read it under the same lock.
    if (auto* engine = platform::engine::Engine::current()) {
        gameRunQueue_ = engine->runQueue();
    }
    dispatcherStarted_ = true;
}

bool CloudGame::dispatcherRunning() const {
    return !dispatcherEnded_.load();
}

std::size_t CloudGame::queuedEventCount() const {
    std::lock_guard guard(interThreadQueueLock_);
    return interThreadQueue_.size();
}

// Any thread. At most one pass waits on the game thread: a burst of events from
// another thread costs one post, and an event queued while the game thread runs its
// pass is delivered by that pass.
void CloudGame::schedulePass() {
    bool claimed = false;
    {
        std::lock_guard guard(interThreadQueueLock_);
        claimed = claimPassLocked();
    }
    if (claimed) {
        postClaimedPass();
    }
}

// Holding the queue lock: claims the one pass that may wait on the game thread.
bool CloudGame::claimPassLocked() {
    if (passPosted_ || !dispatcherStarted_ || dispatcherEnded_.load()) {
        return false;
    }
    passPosted_ = true;
    return true;
}

// Any thread, without the queue lock, after claimPassLocked() succeeded.
void CloudGame::postClaimedPass() {
    if (postPass()) {
        return;
    }
    // No engine to deliver on: the events wait for the next enqueue, which tries again.
    bool endNow = false;
    {
        std::lock_guard guard(interThreadQueueLock_);
        passPosted_ = false;
        endNow = disposed_.load();
    }
    if (endNow) {
        mainQueueWaitHandle_.dispose();
        endDispatcher();
    }
}

void CloudGame::endDispatcher() {
    dispatcherEnded_.store(true);
}

// Any thread: hands one pass to the game thread.
bool CloudGame::postPass() {
    auto pass = [link = dispatcherLink_] {
        std::shared_ptr<CloudGame> game;
        {
            std::lock_guard guard(link->lock);
            if (link->game == nullptr) {
                return;
            }
            game = link->game->weak_from_this().lock();
        }
        if (game) {
            game->runPass();
        }
    };
    if (gameRunQueue_) {
        return gameRunQueue_->post(std::move(pass));
    }
    return platform::engine::postToGameThread(std::move(pass));
}

// Game thread: one pass of the dispatcher.
void CloudGame::runPass() {
    if (disposed_.load()) {
        finishDisposedPass();
        return;
    }
    const auto client = vant();
    if (!(client || NoVantForNewUser()) || !UsePseudoASYNC()) {
        // Not deliverable yet: the events stay, and the next enqueue posts a new pass.
        bool passEnded = false;
        {
            std::lock_guard guard(interThreadQueueLock_);
            passEnded = endPassLocked();
        }
        if (!passEnded) {
            finishDisposedPass();
        }
        return;
    }
    if (client) {
        client->setTickLastDispatcher(platform::clock::nowTicks());
    }
    while (!disposed_.load()) {
        STAEvent event;
        {
            std::lock_guard guard(interThreadQueueLock_);
            if (interThreadQueue_.empty()) {
                if (endPassLocked()) {
                    return;
                }
                break;
            }
            event = std::move(interThreadQueue_.front());
            interThreadQueue_.pop_front();
        }
        if (disposed_.load()) {
            break;
        }
        // Producers catch their own errors; one that escapes must not cost the
        // later events their delivery.
        try {
            if (event) {
                event();
            }
        } catch (...) {
            platform::log::warning("cloud: a queued report ended with an exception");
        }
    }
    finishDisposedPass();
}

// Game thread, holding the queue lock: ends this pass so that the next enqueue posts
// another; false when the connection was disposed meanwhile (a Dispose that found this
// pass posted relies on it to end the dispatcher).
bool CloudGame::endPassLocked() {
    if (disposed_.load()) {
        return false;
    }
    passPosted_ = false;
    mainQueueWaitHandle_.reset();
    return true;
}

// Game thread: the last pass, after the disposal.
void CloudGame::finishDisposedPass() {
    dropQueuedEvents();
    mainQueueWaitHandle_.dispose();
    endDispatcher();
}

// Game thread. Events of a disposed connection are never delivered; releasing them
// here, on the game thread, frees what they hold (often the connection itself).
void CloudGame::dropQueuedEvents() {
    std::deque<STAEvent> dropped;  // destroyed outside the lock
    std::lock_guard guard(interThreadQueueLock_);
    dropped.swap(interThreadQueue_);
}

// Game thread.
void CloudGame::EventDispatcher() {
    if (disposed_.load()) {
        dropQueuedEvents();
        return;
    }
    if (UsePseudoSTA()) {
        if (const auto client = vant()) {
            client->setTickLastDispatcher(platform::clock::nowTicks());
        }
    }
}

// ---- the messaging client ----

std::shared_ptr<MessagingClientLink> CloudGame::vant() const {
    std::lock_guard guard(disposeLock_);
    return vant_;
}

void CloudGame::setVant(std::shared_ptr<MessagingClientLink> client) {
    std::lock_guard guard(disposeLock_);
    vant_ = std::move(client);
}

void CloudGame::setEventDispatcherRunner(std::unique_ptr<_uwpGameEventDispatcher_> runner) {
    std::unique_ptr<_uwpGameEventDispatcher_> previous;  // released outside the lock
    std::lock_guard guard(disposeLock_);
    previous = std::exchange(eventDispatcherRunner_, std::move(runner));
}

bool CloudGame::hasEventDispatcherRunner() const {
    std::lock_guard guard(disposeLock_);
    return eventDispatcherRunner_ != nullptr;
}

void CloudGame::OnVantComplition(const std::any&) {
    _OnVantComplition();
}

void CloudGame::OnVantStateChanged(const std::any&, const CloudEventArgs& e) {
    _OnStateChanged(e.code, e.extCode);
}

void CloudGame::OnSubscribeFeedback(const std::any&, const CloudEventArgs& e) {
    std::shared_ptr<_ChannelNode_> channel;
    std::shared_ptr<MessagingClientLink> client;
    try {
        if (const auto* node = std::any_cast<std::shared_ptr<_ChannelNode_>>(&e.obj)) {
            channel = *node;
        }
        client = vant();
        if (channel) {
            const bool failed = e.code != 0;
            if (const auto* owner = std::any_cast<std::weak_ptr<CloudGame>>(&channel->channelObj);
                owner != nullptr && !owner->expired()) {
                if (failed) {
                    if (client) {
                        client->setCompletionCode(CompletionCode::OwnSubscriptionFailed);
                    }
                } else {
                    _OnStateChanged(StateCode::Online, 0);
                }
                _OnVantComplition();
            } else if (const auto* scene =
                           std::any_cast<std::weak_ptr<SceneSubscription>>(&channel->channelObj)) {
                if (const auto target = scene->lock()) {
                    target->setSubscriptionCompletionCode(failed ? 99999 : 0);
                    target->NotifyOnCompletion();
                }
            }
        }
    } catch (...) {
    }
    // Whatever a handler above did, the feedback has been handled: a node left in the
    // wait list would block a later subscription of the same channel.
    ignoringErrors([&] {
        if (client && channel) {
            client->removeWaitFeedback(channel);
        }
    });
}

// ---- reports ----

void CloudGame::_OnVantComplition() {
    if (const auto client = vant()) {
        const SessionValues session = client->sessionValues();
        fields().vantSsn = session.ssn;
        fields().vantAk1 = session.ak1;
        fields().vantAk2 = session.ak2;
        fields().vantAk3 = session.ak3;
        fields().vantAk4 = session.ak4;
        fields().vantAk3f = session.ak3f;
        fields().vantAk4f = session.ak4f;
        fields().vantAk4oct = session.ak4oct;
        fields().vantSrv = session.srv;
        fields().poid = session.poid;
        fields().poidErr = session.poidErr;
        fields().completionCode = session.completionCode;
    }
    bool inHandler = false;
    try {
        if (completionCode() == 0) {
            if (const auto client = vant()) {
                client->registerChannel(poid(), std::weak_ptr<CloudGame>(weak_from_this()), true);
            }
        }
        inHandler = true;
        if (!onCompletion.empty()) {
            onCompletion.invoke(completionCode(), *this);
        } else {
            OnCompletion(completionCode(), *this);
        }
    } catch (...) {
        if (inHandler) {
            detail::logHandlerException("login's completion");
        } else {
            platform::log::warning("cloud: the player's own channel could not be registered");
        }
    }
}

void CloudGame::_OnStateChanged(std::int32_t state, std::int32_t extCode) {
    if (!onStateChanged.empty()) {
        onStateChanged.invoke(state, extCode, *this);
    } else {
        OnStateChanged(state, extCode, *this);
    }
}

void CloudGame::raiseMessageIn(const std::string& Msg, std::int32_t delayMilliSecond) {
    if (!onMessageIn.empty()) {
        onMessageIn.invoke(Msg, delayMilliSecond, *this);
    } else {
        OnMessageIn(Msg, delayMilliSecond, *this);
    }
}

void CloudGame::raisePrivateMessageIn(const std::string& Msg, std::int32_t delayMilliSecond) {
    if (!onPrivateMessageIn.empty()) {
        onPrivateMessageIn.invoke(Msg, delayMilliSecond, *this);
    } else {
        OnPrivateMessageIn(Msg, delayMilliSecond, *this);
    }
}

bool CloudGame::suOnMessageInExchange(const std::string& Msg, std::int32_t delayMilliSecond,
                                      CloudGame&) {
    if (!suonMessageIn.empty()) {
        return suonMessageIn.invoke(Msg, delayMilliSecond, *this).value_or(true);
    }
    return suOnMessageIn(Msg, delayMilliSecond, *this);
}

bool CloudGame::suOnPrivateMessageInExchange(const std::string& Msg, std::int32_t delayMilliSecond,
                                             CloudGame&) {
    if (!suonPrivateMessageIn.empty()) {
        return suonPrivateMessageIn.invoke(Msg, delayMilliSecond, *this).value_or(true);
    }
    return suOnPrivateMessageIn(Msg, delayMilliSecond, *this);
}

// ---- overridable defaults ----

void CloudGame::OnCompletion(std::int32_t, CloudGame&) {}
void CloudGame::OnStateChanged(std::int32_t, std::int32_t, CloudGame&) {}
void CloudGame::OnMessageIn(const std::string&, std::int32_t, CloudGame&) {}
void CloudGame::OnPrivateMessageIn(const std::string&, std::int32_t, CloudGame&) {}
bool CloudGame::suOnMessageIn(const std::string&, std::int32_t, CloudGame&) {
    return true;
}
bool CloudGame::suOnPrivateMessageIn(const std::string&, std::int32_t, CloudGame&) {
    return true;
}

}  // namespace cloud
