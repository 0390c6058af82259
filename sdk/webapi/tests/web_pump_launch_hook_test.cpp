/*
 * Launches games with the web pump hook installed and checks which of them switch web requests to
 * pump mode. The fixture first sets a hook of its own that counts calls, then installs the pump
 * hook over it, so the count shows that hooks already present still run. Launching happens on the
 * game thread, where the pump can be made at once without a step.
 */
#include "sdk/webapi/web_pump_launch_hook.h"

#include <gtest/gtest.h>

#include "platform/engine/headless_runner.h"
#include "sdk/core/cloud_game.h"
#include "sdk/core/launch_hooks.h"
#include "sdk/testing/webapi_test_support.h"
#include "sdk/webapi/qel_uwp.h"
#include "sdk/webapi/uwww.h"

namespace cloud {
namespace {

class WebPumpLaunchHook : public ::testing::Test {
  protected:
    void SetUp() override {
        LaunchHooks hooks;
        hooks.createMessagingClient = [this](const std::shared_ptr<CloudGame>&) {
            ++messagingClientsAsked;
            return std::shared_ptr<MessagingClientLink>();
        };
        setLaunchHooks(hooks);
        installWebPumpLaunchHook();
    }
    // The counting hook captures this fixture, so it has to be removed before the fixture is
    // destroyed.
    void TearDown() override { setLaunchHooks({}); }

    testing::WebApiStateReset reset;
    platform::engine::HeadlessRunner runner;
    int messagingClientsAsked = 0;
};

TEST_F(WebPumpLaunchHook, WebGameLaunchSwitchesToPumpModeAndKeepsTheOtherHooks) {
    auto game = std::make_shared<CloudGame>();
    game->IsWebGame = true;
    game->KelmLaunch();
    std::shared_ptr<_uwpHandle_> pump = _UWWW_::instance().uwpHandle();
    ASSERT_NE(pump, nullptr);
    EXPECT_NE(runner.engine().findObject(_QelUWP_::kObjectName), nullptr);
    EXPECT_EQ(messagingClientsAsked, 1);

    // A second web game finds the pump in place.
    auto second = std::make_shared<CloudGame>();
    second->IsWebGame = true;
    second->KelmLaunch();
    EXPECT_EQ(_UWWW_::instance().uwpHandle(), pump);
    EXPECT_EQ(runner.engine().findComponents<_QelUWP_>(true).size(), 1u);
    game->Dispose();
    second->Dispose();
}

TEST_F(WebPumpLaunchHook, OrdinaryLaunchStaysInDirectMode) {
    auto game = std::make_shared<CloudGame>();
    game->KelmLaunch();
    // The counting hook runs here too; only a web game gets a pump.
    EXPECT_EQ(_UWWW_::instance().uwpHandle(), nullptr);
    EXPECT_EQ(messagingClientsAsked, 1);
    game->Dispose();
}

}  // namespace
}  // namespace cloud
