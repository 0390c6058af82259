#pragma once
// CloudGame: the game's handle on one player's connection to the cloud backend.
//
// The game creates it on the game thread (std::make_shared: background work keeps
// it alive through shared ownership), attaches its handlers, and launches it. Every
// report - login completion, state change, subscription feedback, message - reaches
// the handlers on the game thread, through the connection's event queue, which an
// asynchronous dispatcher drains at the next turn of the engine's loop after a
// producer queued something. The producer that finds no pass scheduled posts one to
// the engine's run queue itself: no thread in between has to wake.
//
// How this file is organised: delegate types; construction and disposal; event
// delivery; the messaging client's handlers; the report raisers the SDK uses; the
// overridable handlers; then the fields in their documented order. What only the SDK
// writes (the completion code, the session values, the mode flags) the game reads
// through CloudGameState (cloud_game_state.h).
//
// Threads: construct on a foreground thread (the game thread); EventQueueEnqueue and
// Dispose from any thread; everything else on the game thread unless said.
// Locks: disposeLock_ (the connection's own lock) comes before the event pump's
// list lock; the queue lock is taken alone but for its wait handle's leaf lock below
// it (a pass is posted to the engine's run queue after the queue lock is released).

#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "platform/engine/run_queue.h"
#include "platform/thread/handler_list.h"
#include "platform/thread/manual_reset_event.h"
#include "platform/value/token.h"
#include "sdk/core/cloud_event_args.h"
#include "sdk/core/cloud_game_state.h"
#include "sdk/core/messaging_link.h"

namespace cloud {

class _uwpGameEventDispatcher_;

namespace detail {
struct DispatcherLink;
}

class CloudGame : public CloudGameState, public std::enable_shared_from_this<CloudGame> {
  public:
    // ---- delegate types ----
    using STAEvent = std::function<void()>;
    using OnCompetionHandler = std::function<void(std::int32_t code, CloudGame& cloudGame)>;
    using OnStateChangedHandler =
        std::function<void(std::int32_t state, std::int32_t code, CloudGame& cloudGame)>;
    using OnMessageInHandler = std::function<void(
        const std::string& Msg, std::int32_t delayMilliSecond, CloudGame& cloudGame)>;
    using OnPrivateMessageInHandler = OnMessageInHandler;
    using suOnMessageInHandler = std::function<bool(
        const std::string& Msg, std::int32_t delayMilliSecond, CloudGame& cloudGame)>;
    using suOnPrivateMessageInHandler = suOnMessageInHandler;

    // ---- construction and disposal ----
    // The same as CloudGame("", "", "", {}).
    CloudGame();
    // Stores the credentials and starts the asynchronous dispatcher. Throws
    // InvalidOperationError "new CloudGame() can only be called from the main thread"
    // on a background thread. `cert` is the game's 128-byte certificate.
    CloudGame(std::string_view userid, std::string_view passwd, std::string_view gguid,
              std::vector<std::uint8_t> cert);
    // Runs Dispose; a pass still posted to the game thread then finds nothing to do.
    virtual ~CloudGame();
    CloudGame(const CloudGame&) = delete;
    CloudGame& operator=(const CloudGame&) = delete;

    // The launch of a game running in the engine: engine mode, a 20000 ms time-out,
    // then _Launch. Game thread of the engine cloud::start was given; only the first
    // launch acts. Refused with an error line and nothing changed: when the connection
    // is disposed or not shared-owned; and, reported at once on this thread as
    // completion 9, when no engine runs on this thread, the SDK is not started, or it
    // was started for another engine.
    void KelmLaunch();

    // Ends the connection: any thread, any number of times; only the first call acts.
    // Events still queued are never delivered.
    void Dispose();

    // ---- event delivery ----
    // Any thread. Queues `value` for the game thread; dropped once disposed.
    void EventQueueEnqueue(STAEvent value);
    // Any thread: how every producer hands a report to the game thread. In engine or
    // queue mode (always, once constructed) the report is queued; otherwise it is
    // posted to `launcher`; with neither it is dropped.
    void Deliver(STAEvent report);
    // Starts the asynchronous dispatcher once (construction does; later calls do
    // nothing). Its passes go to the run queue of the engine whose game thread
    // constructed the connection (or, with none, of the live engine).
    void EventDispatcherAsync();
    // Game thread: the event pump's per-fixed-step call. Drops the queue once
    // disposed; otherwise records the heartbeat when launched in engine mode.
    void EventDispatcher();
    // Any thread: true until the dispatcher ended (disposal or a failed wait).
    bool dispatcherRunning() const;
    // Any thread: the events waiting in interThreadQueue.
    std::size_t queuedEventCount() const;
    // Signalled while the queue is not empty; reset by the pass that empties it.
    const platform::ManualResetEvent& MainQueueWaitHandle() const { return mainQueueWaitHandle_; }
    // The started dispatcher (EventDispatcherAsync); set once, at construction.
    const std::function<void()>& UsePseudoAsyncAction() const { return usePseudoAsyncAction_; }

    // ---- handlers of the messaging client's events (game thread; SDK use) ----
    void OnVantComplition(const std::any& sender);
    void OnVantStateChanged(const std::any& sender, const CloudEventArgs& e);
    void OnSubscribeFeedback(const std::any& sender, const CloudEventArgs& e);

    // ---- reports by the dispatch rule (game thread; SDK use) ----
    void _OnVantComplition();
    void _OnStateChanged(std::int32_t state, std::int32_t extCode);
    void raiseMessageIn(const std::string& Msg, std::int32_t delayMilliSecond);
    void raisePrivateMessageIn(const std::string& Msg, std::int32_t delayMilliSecond);
    bool suOnMessageInExchange(const std::string& Msg, std::int32_t delayMilliSecond,
                               CloudGame& thisGame);
    bool suOnPrivateMessageInExchange(const std::string& Msg, std::int32_t delayMilliSecond,
                                      CloudGame& thisGame);

    // ---- properties: read by anyone, set at construction (poid, poidErr and
    // nickname: CloudGameState) ----
    const std::string& gameUserid() const { return gameUserid_; }
    const std::string& gamePasswd() const { return gamePasswd_; }
    const std::string& gameGGUID() const { return gameGGUID_; }
    const std::vector<std::uint8_t>& gameCert() const { return gameCert_; }
    bool Disposed() const { return disposed_.load(); }

    // The messaging client, absent until launch. Any thread.
    std::shared_ptr<MessagingClientLink> vant() const;
    // SDK use (the launch), game thread.
    void setVant(std::shared_ptr<MessagingClientLink> client);
    // The event pump registration, created at launch in engine mode (SDK use).
    void setEventDispatcherRunner(std::unique_ptr<_uwpGameEventDispatcher_> runner);
    bool hasEventDispatcherRunner() const;

  protected:
    // Overridable handlers: the defaults of the four reports do nothing, the two
    // pre-filters let the message through.
    virtual void OnCompletion(std::int32_t code, CloudGame& thisGame);
    virtual void OnStateChanged(std::int32_t state, std::int32_t extCode, CloudGame& thisGame);
    virtual void OnMessageIn(const std::string& Msg, std::int32_t delayMilliSecond,
                             CloudGame& thisGame);
    virtual void OnPrivateMessageIn(const std::string& Msg, std::int32_t delayMilliSecond,
                                    CloudGame& thisGame);
    virtual bool suOnMessageIn(const std::string& Msg, std::int32_t delayMilliSecond,
                               CloudGame& thisGame);
    virtual bool suOnPrivateMessageIn(const std::string& Msg, std::int32_t delayMilliSecond,
                                      CloudGame& thisGame);

  private:
    bool refuseLaunch();
    void _Launch();
    void _CloudGame(std::string_view userid, std::string_view passwd, std::string_view gguid,
                    std::vector<std::uint8_t> cert);
    // Posts a pass unless one is posted already (any thread, without the queue lock).
    void schedulePass();
    bool claimPassLocked();
    void postClaimedPass();
    bool postPass();
    void runPass();
    bool endPassLocked();
    void finishDisposedPass();
    void endDispatcher();
    void dropQueuedEvents();

    // guards interThreadQueue, passPosted_ and dispatcherStarted_; never held while an event runs
    mutable std::mutex interThreadQueueLock_;
    // The connection's own lock: serialises Dispose and guards vant_ and
    // eventDispatcherRunner_; before the event pump's list lock.
    mutable std::mutex disposeLock_;

    detail::CloudGameFields& fields() { return detail::writableState(*this); }

    // ---- fields, in their documented order ----
    std::deque<STAEvent> interThreadQueue_;  // guarded by interThreadQueueLock_
    bool passPosted_ = false;                // a pass waits on the game thread; same lock
    platform::ManualResetEvent mainQueueWaitHandle_;
    std::function<void()> usePseudoAsyncAction_;  // game thread

  public:
    platform::Token token;  // the caller's value; unread
    // A post-back context for the mode without the queue; the SDK never assigns it.
    // Set it, if at all, before the connection is shared with other threads.
    std::function<void(STAEvent)> launcher;

    platform::HandlerList<void(std::int32_t, CloudGame&)> onCompletion;
    platform::HandlerList<void(std::int32_t, std::int32_t, CloudGame&)> onStateChanged;
    platform::HandlerList<void(const std::string&, std::int32_t, CloudGame&)> onMessageIn;
    platform::HandlerList<void(const std::string&, std::int32_t, CloudGame&)> onPrivateMessageIn;
    platform::HandlerList<bool(const std::string&, std::int32_t, CloudGame&)> suonMessageIn;
    platform::HandlerList<bool(const std::string&, std::int32_t, CloudGame&)> suonPrivateMessageIn;

  private:
    std::string gameUserid_;
    std::string gamePasswd_;
    std::string gameGGUID_;
    std::vector<std::uint8_t> gameCert_;

  public:
    float __testFirewallMilliSecond = 5000;  // unread
    bool CannotRollbackFlag = false;         // unread

  private:
    std::atomic<bool> disposed_{false};
    std::shared_ptr<MessagingClientLink> vant_;                        // guarded by disposeLock_
    std::unique_ptr<_uwpGameEventDispatcher_> eventDispatcherRunner_;  // guarded by disposeLock_

    // The dispatcher: passes posted to the game thread's run queue.
    // Written once, before dispatcherStarted_; null: use the live engine.
    std::shared_ptr<platform::engine::RunQueue> gameRunQueue_;
    std::shared_ptr<detail::DispatcherLink> dispatcherLink_;
    bool dispatcherStarted_ = false;  // guarded by interThreadQueueLock_
    std::atomic<bool> dispatcherEnded_{false};
};

}  // namespace cloud
