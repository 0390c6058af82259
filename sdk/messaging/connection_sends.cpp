/*
 * Turns the connection's send calls into messages queued on its messaging client; they differ only
 * in the target channel and the packet command, and all pass through queueOn.
 */
#include "sdk/messaging/connection_sends.h"

#include <memory>
#include <string>

#include "sdk/core/cloud_game.h"
#include "sdk/messaging/scene_message_target.h"
#include "sdk/messaging/vant.h"
#include "sdk/messaging/wire_format.h"

namespace cloud {

namespace {

void queueOn(CloudGame& game, std::string_view msg, std::uint32_t channel, std::int32_t cmd) {
    try {
        // The cast gives null for an absent client and for a link that is not a _Vant_; either way
        // the message is dropped silently.
        const auto client = std::dynamic_pointer_cast<_Vant_>(game.vant());
        if (!client) {
            return;
        }
        client->Send(channel, std::string(msg), cmd);
    } catch (...) {
    }
}

}  // namespace

void PrivacySend(CloudGame& game, std::string_view msg, std::uint32_t poid) {
    queueOn(game, msg, poid, wire::kChannelMessage);
}

void SendOnClose(CloudGame& game, std::string_view msg, std::uint32_t poid) {
    queueOn(game, msg, poid, wire::kCloseTimeMessage);
}

void SendOnClose(CloudGame& game, std::string_view msg, const SceneMessageTarget* ToTheScene) {
    if (ToTheScene == nullptr) {
        return;
    }
    std::uint32_t sid = 0;
    // sid() runs before queueOn and its catch, so it needs its own to keep exceptions from the
    // caller.
    try {
        sid = ToTheScene->sid();
    } catch (...) {
        return;
    }
    if (sid == 0) {
        return;
    }
    queueOn(game, msg, sid, wire::kCloseTimeMessage);
}

}  // namespace cloud
