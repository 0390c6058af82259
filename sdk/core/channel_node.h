#pragma once
// One registered channel of a messaging client: its id, its owner and whether it is
// the player's private channel. The messaging client keeps nodes in its channel
// lists; the connection's subscription feedback and login completion meet them.
//
// The owner is held weakly (the connection owns its messaging client, which holds
// the nodes): a std::weak_ptr<CloudGame> for the player's private channel, a
// std::weak_ptr<SceneSubscription> for a scene's channel, or anything else.

#include <any>
#include <cstdint>
#include <memory>
#include <utility>

namespace cloud {

// What a scene provides to the connection's subscription feedback. Game thread.
class SceneSubscription {
  public:
    virtual ~SceneSubscription() = default;
    // Sets the scene's completionCode (0 subscribed, 99999 refused).
    virtual void setSubscriptionCompletionCode(std::int32_t code) = 0;
    // The scene's completion notification.
    virtual void NotifyOnCompletion() = 0;
};

struct _ChannelNode_ {
    _ChannelNode_(std::uint32_t sid, std::any o, bool b)
        : channelId(sid), channelObj(std::move(o)), channelExt(b) {}

    std::uint32_t channelId;
    std::any channelObj;  // the owner (see above)
    bool channelExt;      // true for the player's private channel
};

}  // namespace cloud
