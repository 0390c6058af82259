#include "sdk/scene/scene_calls.h"

#include <mutex>

#include "platform/log/log.h"
#include "sdk/messaging/vant.h"
#include "sdk/messaging/vant_channel.h"
#include "sdk/scene/cloud_scene.h"
#include "sdk/webapi/scene_request.h"

namespace cloud::webapi {
namespace {

// Makes the check of both lists and the adding of the waiting node one step, so two
// scenes entering the same channel at once cannot both pass. Taken before the lists'
// own locks; nothing else is held with it.
std::mutex channelClaimLock;

constexpr std::int32_t kAlreadyRegistered = 10001;
constexpr std::int32_t kSubscriptionFailed = 99999;

}  // namespace

std::uint32_t CreateAndEnterScene(const std::shared_ptr<_Vant_>& vant,
                                  const std::shared_ptr<CloudScene>& scene,
                                  const std::string& gguid, const std::string& sguid,
                                  const std::string& srv, const std::string& ssn,
                                  const std::string& ak, bool isLocked, std::uint32_t sid,
                                  std::int32_t& retErr, const std::stop_token& stop) {
    const SceneRequest request{gguid, sguid, srv, ssn, ak, isLocked, sid};
    if (!vant) {
        retErr = -1;
        RecordSceneCallFailure(request, "the connection has no messaging client");
        return 0;
    }
    const std::uint32_t channel = RequestSceneChannel(request, retErr, stop);
    if (channel == 0) {
        return 0;
    }
    std::shared_ptr<_ChannelNode_> node;
    {
        std::lock_guard claim(channelClaimLock);
        if (vant->regChannelList.TFind(channel) || vant->regWaitFeedbackList.TFind(channel)) {
            retErr = kAlreadyRegistered;
            return 0;
        }
        scene->recordChannel(channel);
        node = vant->regWaitFeedbackList.TAddNode(channel, std::weak_ptr<SceneSubscription>(scene),
                                                  false);
    }
    bool sent = false;
    try {
        sent = _VantChannel_::SubscribeChannel(*vant, channel);
    } catch (const std::exception& e) {
        platform::log::warning("cloud: the subscription of scene channel {} failed: {}", channel,
                               e.what());
    }
    if (!sent) {
        // No feedback will come for it: the node would block the channel for good.
        vant->regWaitFeedbackList.TRemoveNode(*node);
        scene->recordChannel(0);
        retErr = kSubscriptionFailed;
        return 0;
    }
    return channel;
}

}  // namespace cloud::webapi
