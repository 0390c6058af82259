/*
 * Forwards the game's message interface to the SDK without state or checks of its own. Callers
 * hold only a CloudMessages, so tests can put a recording one in its place.
 */
#include "game/cloud/cloud_messages.h"
#include "sdk/sdk.h"

namespace game {
namespace {

class SdkCloudMessages final : public CloudMessages {
  public:
    void PrivacySend(cloud::CloudGame& game, std::string_view text, std::uint32_t poid) override {
        cloud::PrivacySend(game, text, poid);
    }
    void Send(cloud::CloudScene& scene, std::string_view text) override { scene.Send(text); }
    void SendOnClose(cloud::CloudGame& game, std::string_view text, std::uint32_t poid) override {
        cloud::SendOnClose(game, text, poid);
    }
    void SendOnClose(cloud::CloudGame& game, std::string_view text,
                     cloud::CloudScene& scene) override {
        // The SDK takes the scene by pointer here; the third argument's type picks between player
        // and scene.
        cloud::SendOnClose(game, text, &scene);
    }
};

}  // namespace

std::unique_ptr<CloudMessages> makeSdkCloudMessages() {
    return std::make_unique<SdkCloudMessages>();
}

}  // namespace game
