#pragma once
// Routes one incoming channel message to its owner on the game thread: the
// connection (private or public channel) or a scene. The connection's handler of
// its messaging client's message event.

#include <any>

#include "sdk/core/cloud_event_args.h"

namespace cloud {

class CloudGame;
class _Vant_;

// Game thread. `e.obj` is the channel node, `e.code` the sender's delay, `e.desc` the
// text. The reported delay is the mean of the sender's and the client's own delay (0
// when either is 0). A node without a live owner, or with an owner of another kind,
// drops the message.
void OnMessageIn_MT(CloudGame& game, const _Vant_& vant, const std::any& sender,
                    const CloudEventArgs& e);

}  // namespace cloud
