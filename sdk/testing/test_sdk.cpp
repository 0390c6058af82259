/*
 * Builds the default setup, points it at the given engine and the temporary preferences, and
 * starts the SDK from it.
 */
#include "sdk/testing/test_sdk.h"

namespace cloud::testing {
namespace {

SdkSetup testSetup(platform::engine::Engine& engine, platform::Preferences& preferences,
                   const std::function<void(SdkSetup&)>& adjust) {
    SdkSetup setup = defaultSdkSetup();
    setup.engine = &engine;
    setup.preferences = &preferences;
    if (adjust) {
        // Runs last, so a test can replace any value set above.
        adjust(setup);
    }
    return setup;
}

}  // namespace

TestSdk::TestSdk(platform::engine::Engine& engine, const std::function<void(SdkSetup&)>& adjust)
    : preferences_(dir_.path() / "preferences.json"),
      sdk_(start(testSetup(engine, preferences_, adjust))) {}

}  // namespace cloud::testing
