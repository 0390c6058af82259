#pragma once
// The web API half of entering a scene: the create-and-enter request (the server creates
// the scene on its first entry) that answers with the scene's channel id. The scene
// (sdk/scene) then subscribes to that channel through the messaging client.

#include <cstdint>
#include <stop_token>
#include <string>
#include <string_view>

namespace cloud::webapi {

struct SceneRequest {
    std::string gguid;
    std::string sguid;
    std::string srv;
    std::string ssn;
    std::string ak;
    bool isLocked = false;
    std::uint32_t sid = 0;  // 0 for a scene not entered yet
};

// The scene's channel id, or 0 with `retErr`: -1 when the request or reply failed (its
// description in _APIERR_), -3 for a reply without a usable `scene`, else the reply's
// error number. Worker thread; blocks until the reply is read; never throws.
std::uint32_t RequestSceneChannel(const SceneRequest& request, std::int32_t& retErr,
                                  const std::stop_token& stop = {});

// Records `cause` as the failure of the scene call for `request`, found before any
// request was made: in _APIERR_ and as a warning, without the query. Any thread.
void RecordSceneCallFailure(const SceneRequest& request, std::string_view cause);

}  // namespace cloud::webapi
