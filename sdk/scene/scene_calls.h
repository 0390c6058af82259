#pragma once
// The scene web call: create (on first entry) and enter a scene, then ask the messaging
// client to subscribe to the scene's channel. Runs on the scene's entering thread,
// blocks until the reply is read, never throws.

#include <cstdint>
#include <memory>
#include <stop_token>
#include <string>

namespace cloud {
class _Vant_;
class CloudScene;
}  // namespace cloud

namespace cloud::webapi {

// The scene's channel id, or 0 with `retErr`: 10001 when that channel is already
// registered or awaiting its feedback on `vant`; -1 when the request or reply failed
// (or there is no messaging client); 99999 when the subscription could not be sent
// (its node is removed again); -3 for a reply without a usable `scene`; else the
// reply's error number. On success the
// channel is recorded on `scene` and a node for it waits in regWaitFeedbackList.
std::uint32_t CreateAndEnterScene(const std::shared_ptr<_Vant_>& vant,
                                  const std::shared_ptr<CloudScene>& scene,
                                  const std::string& gguid, const std::string& sguid,
                                  const std::string& srv, const std::string& ssn,
                                  const std::string& ak, bool isLocked, std::uint32_t sid,
                                  std::int32_t& retErr, const std::stop_token& stop = {});

}  // namespace cloud::webapi
