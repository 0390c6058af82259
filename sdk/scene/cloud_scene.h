#pragma once
// CloudScene: one shared room of the backend on one connection. Entering takes two
// steps: the web call CreateAndEnterScene (on the scene's own thread) returns the
// scene's channel and asks the messaging client to subscribe to it; the messaging
// server's feedback confirms or refuses. Only then does the scene report completion
// (once, on the game thread); from then on it sends and receives scene messages.
//
// Create with std::make_shared (the entering thread keeps the scene alive). Launch,
// Send and every handler run on the game thread; the entering thread only makes the
// web call and queues its report on the connection's event queue.
//
// Completion codes: 0 entered; 10001 the channel is already registered or awaiting
// confirmation on this connection; 99999 the subscription was refused or entering
// failed unexpectedly; -1 the creation request or its reply failed; -3 the reply had
// neither `scene` nor `err`; else the server's error number. completionCode is 1 while
// entering, the wait for the server's feedback included, and 2 when the entering
// thread could not be started (not reported).

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "platform/thread/background_thread.h"
#include "platform/thread/handler_list.h"
#include "platform/value/token.h"
#include "sdk/core/channel_node.h"
#include "sdk/messaging/scene_message_target.h"

namespace cloud {

class CloudGame;

class CloudScene : public SceneSubscription,
                   public SceneMessageTarget,
                   public std::enable_shared_from_this<CloudScene> {
  public:
    using OnCompetionHandler = std::function<void(std::int32_t code, CloudScene& cloudScene)>;
    using OnMessageInHandler = std::function<void(
        const std::string& Msg, std::int32_t delayMilliSecond, CloudScene& cloudScene)>;
    using suOnMessageInHandeler = std::function<bool(
        const std::string& Msg, std::int32_t delayMilliSecond, CloudScene& cloudScene)>;

    // Game thread. `game` is the (logged-in) connection the scene belongs to.
    CloudScene(std::shared_ptr<CloudGame> game, std::string sguid);
    ~CloudScene() override;
    CloudScene(const CloudScene&) = delete;
    CloudScene& operator=(const CloudScene&) = delete;

    // Game thread: starts entering on the scene's own thread and returns at once; only
    // the first call acts.
    void Launch();
    // Game thread: `msg` to every other member of the entered scene; nothing before the
    // scene is entered, after a failed entering, or without a messaging client.
    void Send(std::string_view msg);

    // ---- properties (any thread) ----
    // 1 while entering, 2 when the thread could not start, then the result (above):
    // 0 only once the subscription is confirmed. Written only by the SDK.
    std::int32_t completionCode() const { return completionCode_.load(); }
    std::uint32_t sid() const override { return sid_.load(); }
    std::int32_t sidErr() const { return sidErr_.load(); }
    const std::string& sguid() const { return sguid_; }
    const std::shared_ptr<CloudGame>& tovrinGame() const { return tovrinGame_; }
    bool HasLaunched() const { return hasLaunched_; }  // game thread

    // ---- SDK use ----
    // Game thread: reports the result of entering (registers the channel on 0).
    void NotifyOnCompletion() override;
    void setSubscriptionCompletionCode(std::int32_t code) override;
    void raiseSceneMessageIn(const std::string& Msg, std::int32_t delayMilliSecond) override;
    bool suSceneMessageInExchange(const std::string& Msg, std::int32_t delayMilliSecond) override;
    void OnMessageInExchange(const std::string& Msg, std::int32_t delayMilliSecond,
                             CloudScene& thisScene);
    bool suOnMessageInExchange(const std::string& Msg, std::int32_t delayMilliSecond,
                               CloudScene& thisScene);
    // Entering thread: the channel the creation call returned, recorded before its
    // subscription is asked for, so that a fast feedback finds it.
    void recordChannel(std::uint32_t channel) { sid_.store(channel); }

    // ---- fields ----
    platform::Token token;  // the application's; unread
    platform::HandlerList<void(std::int32_t, CloudScene&)> onCompletion;
    platform::HandlerList<void(const std::string&, std::int32_t, CloudScene&)> onMessageIn;
    platform::HandlerList<bool(const std::string&, std::int32_t, CloudScene&)> suonMessageIn;
    // Set before Launch to create the scene locked (status=1).
    std::atomic<bool> isLocked{false};
    bool canLaunchAutoMatch = true;  // unread
    bool Leaved = false;             // unread

  protected:
    // Used when the matching handler list is empty.
    virtual void OnCompletion(std::int32_t code, CloudScene& thisScene);
    virtual void OnMessageIn(const std::string& Msg, std::int32_t delayMilliSecond,
                             CloudScene& thisScene);
    virtual bool suOnMessageIn(const std::string& Msg, std::int32_t delayMilliSecond,
                               CloudScene& thisScene);

  private:
    struct EnteringCall;
    void CreateCloudScene(const EnteringCall& call, const std::stop_token& stop);
    void NotifyCompletion();

    const std::shared_ptr<CloudGame> tovrinGame_;
    const std::string sguid_;
    std::atomic<std::int32_t> completionCode_{0};
    std::atomic<std::uint32_t> sid_{0};
    std::atomic<std::int32_t> sidErr_{0};
    std::uint32_t sidWantToSend_ = 0;  // game thread
    bool hasLaunched_ = false;         // game thread
    platform::BackgroundThread enteringThread_;
};

}  // namespace cloud
