#pragma once
// The connection's send operations: a private message, and close-time messages to a
// player or to a scene (the server delivers those when this connection ends). Each
// queues one message on the connection's messaging client; nothing happens before
// launch, and errors never reach the caller. Call them on the game thread.

#include <cstdint>
#include <string_view>

namespace cloud {

class CloudGame;
class SceneMessageTarget;

// `msg` to the player whose channel id is `poid` (command 32).
void PrivacySend(CloudGame& game, std::string_view msg, std::uint32_t poid);
// `msg` to the channel `poid`, delivered when this connection ends (command 48).
void SendOnClose(CloudGame& game, std::string_view msg, std::uint32_t poid);
// `msg` to the scene's channel when this connection ends; nothing for an absent scene
// or a scene without a channel (sid 0).
void SendOnClose(CloudGame& game, std::string_view msg, const SceneMessageTarget* ToTheScene);

}  // namespace cloud
