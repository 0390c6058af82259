/*
 * Delivers a channel message to whoever the channel node names as its owner. The type stored in
 * the node's channelObj picks the route, and a weak reference that has expired ends it without a
 * report.
 */
#include "sdk/messaging/message_routing.h"

#include <memory>

#include "sdk/core/channel_node.h"
#include "sdk/core/cloud_game.h"
#include "sdk/messaging/scene_message_target.h"
#include "sdk/messaging/vant.h"
#include "sdk/messaging/wire_format.h"

namespace cloud {

void OnMessageIn_MT(CloudGame& game, const _Vant_& vant, const std::any&, const CloudEventArgs& e) {
    // The pointer form of any_cast yields null on a type mismatch instead of throwing; it matches
    // the exact stored type only.
    const auto* held = std::any_cast<std::shared_ptr<_ChannelNode_>>(&e.obj);
    if (held == nullptr || !*held) {
        return;
    }
    const _ChannelNode_& node = **held;
    const std::int32_t delayMilliSecond = wire::combinedDelay(vant.delay(), e.code);
    if (const auto* ownerGame = std::any_cast<std::weak_ptr<CloudGame>>(&node.channelObj)) {
        const auto target = ownerGame->lock();
        if (!target) {
            return;
        }
        // For a connection's node, channelExt marks the private channel.
        if (node.channelExt) {
            target->raisePrivateMessageIn(e.desc, delayMilliSecond);
        } else {
            target->raiseMessageIn(e.desc, delayMilliSecond);
        }
        return;
    }
    if (const auto* scene = std::any_cast<std::weak_ptr<SceneSubscription>>(&node.channelObj)) {
        // An expired scene locks to null, and the cast passes null on, so one test covers both a
        // dead scene and one that is no SceneMessageTarget.
        if (const auto target = std::dynamic_pointer_cast<SceneMessageTarget>(scene->lock())) {
            target->raiseSceneMessageIn(e.desc, delayMilliSecond);
        }
    }
    (void)game;
}

}  // namespace cloud
