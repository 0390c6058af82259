#pragma once
// The messaging sends the game's cloud component makes, behind one small interface: the
// SDK's in the game (makeSdkCloudMessages), a recording double in tests, where the
// connection never reaches a server. Each queues one message; nothing is reported back.
//
// Game thread: every call.

#include <cstdint>
#include <memory>
#include <string_view>

namespace cloud {
class CloudGame;
class CloudScene;
}  // namespace cloud

namespace game {

class CloudMessages {
  public:
    virtual ~CloudMessages() = default;
    // `text` to the player `poid`.
    virtual void PrivacySend(cloud::CloudGame& game, std::string_view text, std::uint32_t poid) = 0;
    // `text` to every other member of the entered scene.
    virtual void Send(cloud::CloudScene& scene, std::string_view text) = 0;
    // `text` to the player `poid`, or to the scene, when this connection ends.
    virtual void SendOnClose(cloud::CloudGame& game, std::string_view text, std::uint32_t poid) = 0;
    virtual void SendOnClose(cloud::CloudGame& game, std::string_view text,
                             cloud::CloudScene& scene) = 0;
};

// The SDK's sends.
std::unique_ptr<CloudMessages> makeSdkCloudMessages();

}  // namespace game
