/*
 * Enters a scene in three stages: a web request that yields the channel id, a claim of that
 * channel on the messaging client, and the sending of the subscription. The claim puts a node in
 * regWaitFeedbackList before the subscription goes out, so the server's answer has something to
 * match. A failed send undoes the claim. Every failure returns 0 with its code in `retErr`;
 * success leaves `retErr` untouched.
 */
#include "sdk/scene/scene_calls.h"

#include <mutex>

#include "platform/log/log.h"
#include "sdk/core/tovrin_codec.h"
#include "sdk/messaging/vant.h"
#include "sdk/messaging/vant_channel.h"
#include "sdk/scene/cloud_scene.h"
#include "sdk/webapi/detail/call_failure.h"
#include "sdk/webapi/detail/query.h"
#include "sdk/webapi/detail/reply_scan.h"
#include "sdk/webapi/detail/request_step.h"
#include "sdk/webapi/webapi.h"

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
    detail::Query query;
    query.addEscaped("gguid", gguid).addEscaped("sguid", sguid);
    if (isLocked) {
        query.add("status", "1");
    }
    query.add("srv", srv).add("ssn", ssn).add("ak", ak).add("av", _TovrinCodec_::PseudoMd5());
    if (sid != 0) {
        query.add("sid", std::to_string(sid));
    }
    const std::string url = query.urlFor(_webapi_::endpoints()->URLCREATEANDENTERSCENE);
    std::uint32_t channel = 0;
    try {
        // Thrown inside the try so that it ends like a failed request, with -1 and a recorded
        // failure, and before the server is asked to create anything.
        if (!vant) {
            throw detail::WebRequestError("the connection has no messaging client");
        }
        auto reader = detail::requestReply(url, std::nullopt, stop);
        // A value here is the final error code. Without one, the same reader goes on to supply the
        // `sid` attribute, so the scan has to come first.
        if (const std::optional<std::int32_t> failed = detail::scanForResult(reader, "scene", -3)) {
            retErr = *failed;
            return 0;
        }
        channel = detail::parseUInt32(reader.attribute("sid"), "scene sid");
    } catch (const std::exception& e) {
        retErr = -1;
        detail::recordCallFailure("CreateAndEnterScene", url, false, e.what());
        return 0;
    }
    // 0 is this function's failure result and also means "not entered" to Send, so it cannot serve
    // as a channel.
    if (channel == 0) {
        retErr = -3;
        return 0;
    }
    std::shared_ptr<_ChannelNode_> node;
    {
        std::lock_guard claim(channelClaimLock);
        // If two scenes both get channel 7, the first adds its waiting node under the lock; the
        // second then finds it and ends with 10001, its own sid unchanged.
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
        // Sent after the claim lock is released. An exception leaves `sent` false, so it takes the
        // same way out as a refused send.
        sent = _VantChannel_::SubscribeChannel(*vant, channel);
    } catch (const std::exception& e) {
        platform::log::warning("cloud: the subscription of scene channel {} failed: {}", channel,
                               e.what());
    }
    if (!sent) {
        // No feedback will come for it: the node would block the channel for good.
        vant->regWaitFeedbackList.TRemoveNode(*node);
        // Takes back the id recorded above, so sid() does not name a channel that was never
        // subscribed.
        scene->recordChannel(0);
        retErr = kSubscriptionFailed;
        return 0;
    }
    return channel;
}

}  // namespace cloud::webapi
