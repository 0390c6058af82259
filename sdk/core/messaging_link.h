#pragma once
// What the connection needs of its messaging client. The client (sdk/messaging)
// implements this; the connection holds it as `vant`, absent until launch.

#include <cstdint>
#include <memory>
#include <string>

#include "sdk/core/channel_node.h"

namespace cloud {

class CloudGame;

// The values the login completion copies from the messaging client.
struct SessionValues {
    std::string srv;
    std::string ssn;
    std::string ak1, ak2, ak3, ak4;
    std::string ak3f, ak4f;
    std::string ak4oct;
    std::uint32_t poid = 0;
    std::int32_t poidErr = 0;
    std::int32_t completionCode = -1;
};

class MessagingClientLink {
  public:
    virtual ~MessagingClientLink() = default;

    // Starts the startup thread (locate, open, log in). Game thread, once.
    virtual void Launch() = 0;

    // ---- disposal: any thread, under the connection's lock; must not wait and must
    // not call back into the connection ----
    // Asks the startup thread (and the radar thread, if any) to stop.
    virtual void stopStartupThreads() = 0;
    // Starts closing the socket without waiting for it.
    virtual void beginClose() = 0;
    // Wakes the sender thread, which then sees the connection disposed.
    virtual void signalSender() = 0;
    // At quit, once the connection is disposed and every thread of the client has left
    // its work: joins those threads and disposes the socket, so that none is left while
    // the connection lives on. Not on a thread of the client.
    virtual void joinEndedThreads() = 0;

    // ---- the game thread's heartbeat (written on the game thread, read anywhere) ----
    virtual void setTickLastDispatcher(std::int64_t ticks) = 0;

    // ---- login completion and subscription feedback: game thread ----
    virtual SessionValues sessionValues() const = 0;
    virtual void setCompletionCode(std::int32_t code) = 0;
    // Adds a node (sid, owner, private) to regChannelList, replacing one of that id.
    virtual void registerChannel(std::uint32_t sid, std::any owner, bool privateChannel) = 0;
    // Removes the node from regWaitFeedbackList.
    virtual void removeWaitFeedback(const std::shared_ptr<_ChannelNode_>& node) = 0;

    // ---- account upgrade: any thread ----
    // The player's status from now on (1 once a quick account is upgraded).
    virtual void setPlayerStatus(std::int32_t status) = 0;
};

}  // namespace cloud
