// The client's handling of every message it receives after the login (state 600), on
// the real messaging client: a connection launched on a headless engine, logged in to
// a scripted peer, holding its private channel, a public channel and a scene's channel
// and waiting for a subscription's feedback. Each input is one message from the server;
// the client must handle it and stay online (nothing a server sends after the login
// ends the connection), and the game thread gets its turn after each.

#include <chrono>
#include <cstdlib>
#include <memory>
#include <optional>

#include "fuzz/fuzz_support.h"
#include "platform/engine/headless_runner.h"
#include "platform/log/log.h"
#include "sdk/core/cloud_codes.h"
#include "sdk/core/cloud_game.h"
#include "sdk/messaging/scene_message_target.h"
#include "sdk/messaging/vant.h"
#include "sdk/testing/engine_pump.h"
#include "sdk/testing/scripted_peer.h"
#include "sdk/testing/test_sdk.h"

namespace {

using cloud::testing::Bytes;

constexpr std::uint32_t kPublicChannel = 600;
constexpr std::uint32_t kSceneChannel = 700;
constexpr std::uint32_t kPendingChannel = 900;

class Scene final : public cloud::SceneSubscription, public cloud::SceneMessageTarget {
  public:
    void setSubscriptionCompletionCode(std::int32_t) override {}
    void NotifyOnCompletion() override {}
    std::uint32_t sid() const override { return kSceneChannel; }
    void raiseSceneMessageIn(const std::string&, std::int32_t) override {}
    bool suSceneMessageInExchange(const std::string&, std::int32_t) override { return true; }
};

// The scripted services name 4242 as the private channel. Game thread: the fuzzing thread.
class Session {
  public:
    Session() {
        if (std::getenv("FUZZ_LOG") == nullptr) {
            platform::log::setConsoleEnabled(false);  // a warning per unknown channel otherwise
        }
        services_ = std::make_shared<cloud::testing::ScriptedServices>();
        sdk_.emplace(runner_.engine(), [this](cloud::SdkSetup& setup) {
            setup.loginServices = services_;
            setup.socketFactory = peer_.factory();
        });
        std::vector<std::uint8_t> certificate(128, 0x5a);
        game_ = std::make_shared<cloud::CloudGame>(
            "fuzzer", "pw-1", "83e6439b-98a2-496e-b699-f08124fb219e", certificate);
        game_->onCompletion
            .attach([this](std::int32_t code, cloud::CloudGame&) { completion_ = code; })
            .release();
        game_->KelmLaunch();
        client_ = std::dynamic_pointer_cast<cloud::_Vant_>(game_->vant());
        socket_ = peer_.socket();
        FUZZ_CHECK(socket_ != nullptr);
        FUZZ_CHECK(pumpUntil([&] { return client_.lock() && vantState() >= 100; }));
        socket_->acceptOpen();
        FUZZ_CHECK(pumpUntil([&] { return vantState() >= 300; }));
        socket_->deliver("c0ffee/ignored");
        FUZZ_CHECK(socket_->waitForSent(1));
        socket_->deliver("+1/ssn-7/1/4242/0123abcd4567ef01deadbeef00000008 welcome");
        FUZZ_CHECK(pumpUntil([&] { return completion_.has_value(); }));
        FUZZ_CHECK(*completion_ == cloud::CompletionCode::LoggedIn);
        const auto vant = client_.lock();
        vant->regChannelList.TAddNode(kPublicChannel, std::weak_ptr<cloud::CloudGame>(game_),
                                      false);
        vant->regChannelList.TAddNode(kSceneChannel,
                                      std::weak_ptr<cloud::SceneSubscription>(scene_), false);
        delivered_ = 2;
    }

    // At exit: the client's threads end before the statics they use are destroyed.
    void end() {
        game_->Dispose();
        game_.reset();
        FUZZ_CHECK(sdk_->shutdown());
        sdk_.reset();  // removes its temporary directory
    }

    void receive(Bytes message) {
        const auto vant = client_.lock();
        FUZZ_CHECK(vant != nullptr);
        // A feedback may be awaited: the node comes back each time one was taken.
        if (!vant->regWaitFeedbackList.TFind(kPendingChannel)) {
            vant->regWaitFeedbackList.TAddNode(
                kPendingChannel, std::weak_ptr<cloud::SceneSubscription>(scene_), false);
        }
        socket_->deliver(std::move(message));
        ++delivered_;
        FUZZ_CHECK(socket_->waitForDelivered(delivered_, std::chrono::seconds(5)));
        runner_.step(0.001);
        FUZZ_CHECK(vant->state() == cloud::StateCode::Online);
    }

  private:
    std::int32_t vantState() const {
        const auto vant = client_.lock();
        return vant ? vant->state() : 0;
    }

    template <class Condition>
    bool pumpUntil(Condition condition) {
        return cloud::testing::pumpUntil(runner_, condition, std::chrono::seconds(10));
    }

    // Construction order: the engine first, it outlives the connection.
    platform::engine::HeadlessRunner runner_;
    cloud::testing::ScriptedPeer peer_;
    std::shared_ptr<cloud::testing::ScriptedServices> services_;
    std::optional<cloud::testing::TestSdk> sdk_;
    std::shared_ptr<cloud::CloudGame> game_;
    std::weak_ptr<cloud::_Vant_> client_;
    std::shared_ptr<Scene> scene_ = std::make_shared<Scene>();
    cloud::testing::ScriptedSocket* socket_ = nullptr;
    std::optional<std::int32_t> completion_;
    std::size_t delivered_ = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // Process lifetime: the client's threads would race a destructor at exit.
    static Session* session = [] {
        auto* made = new Session;
        std::atexit([] { session->end(); });
        return made;
    }();
    session->receive(Bytes(data, data + size));
    return 0;
}
