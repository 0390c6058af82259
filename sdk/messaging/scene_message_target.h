#pragma once
// What a scene's channel offers the messaging client: its channel id, the report of
// an incoming message by the dispatch rule (its onMessageIn handlers, else its
// overridable OnMessageIn) and its pre-filter. A scene (CloudScene) implements this
// beside SceneSubscription; its channel node's owner is a
// std::weak_ptr<SceneSubscription> to it.

#include <cstdint>
#include <string>

namespace cloud {

class SceneMessageTarget {
  public:
    virtual ~SceneMessageTarget() = default;

    // The scene's channel id; 0 while it has none. Any thread.
    virtual std::uint32_t sid() const = 0;
    // Raises the scene's onMessageIn(Msg, delayMilliSecond, scene), or its OnMessageIn.
    // Game thread.
    virtual void raiseSceneMessageIn(const std::string& Msg, std::int32_t delayMilliSecond) = 0;
    // The scene's pre-filter (suonMessageIn, else suOnMessageIn): true lets the message
    // through. A scene-pool thread, in the posting mode only.
    virtual bool suSceneMessageInExchange(const std::string& Msg,
                                          std::int32_t delayMilliSecond) = 0;
};

}  // namespace cloud
