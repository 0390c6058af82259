/*
 * Builds the create-and-enter URL, waits for the reply and reduces it to a channel id. Both public
 * functions use the same URL builder and call name, so a failure found before sending is recorded
 * in the same form as one found afterwards.
 */
#include "sdk/webapi/scene_request.h"

#include <exception>
#include <optional>

#include "sdk/core/tovrin_codec.h"
#include "sdk/webapi/detail/call_failure.h"
#include "sdk/webapi/detail/query.h"
#include "sdk/webapi/detail/reply_scan.h"
#include "sdk/webapi/detail/request_step.h"
#include "sdk/webapi/webapi.h"

namespace cloud::webapi {
namespace {

constexpr std::string_view kCall = "CreateAndEnterScene";

std::string sceneUrl(const SceneRequest& request) {
    detail::Query query;
    query.addEscaped("gguid", request.gguid).addEscaped("sguid", request.sguid);
    if (request.isLocked) {
        query.add("status", "1");
    }
    query.add("srv", request.srv)
        .add("ssn", request.ssn)
        .add("ak", request.ak)
        .add("av", _TovrinCodec_::PseudoMd5());
    // A `sid` of 0 leaves the key out of the query altogether.
    if (request.sid != 0) {
        query.add("sid", std::to_string(request.sid));
    }
    return query.urlFor(_webapi_::endpoints()->URLCREATEANDENTERSCENE);
}

}  // namespace

std::uint32_t RequestSceneChannel(const SceneRequest& request, std::int32_t& retErr,
                                  const std::stop_token& stop) {
    const std::string url = sceneUrl(request);
    std::uint32_t channel = 0;
    try {
        auto reader = detail::requestReply(url, std::nullopt, stop);
        // An empty result means the reader stands on `scene`, which the `sid` read below relies
        // on.
        if (const std::optional<std::int32_t> failed = detail::scanForResult(reader, "scene", -3)) {
            retErr = *failed;
            return 0;
        }
        channel = detail::parseUInt32(reader.attribute("sid"), "scene sid");
    } catch (const std::exception& e) {
        retErr = -1;
        detail::recordCallFailure(kCall, url, false, e.what());
        return 0;
    }
    // A `sid` of 0 would look like the failure value, so it gets a code of its own. On success
    // `retErr` is not written here.
    if (channel == 0) {
        retErr = -3;
    }
    return channel;
}

void RecordSceneCallFailure(const SceneRequest& request, std::string_view cause) {
    detail::recordCallFailure(kCall, sceneUrl(request), false, cause);
}

}  // namespace cloud::webapi
