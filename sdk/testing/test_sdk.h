#pragma once
// The SDK started through cloud::start for one test, with its preferences in a
// temporary directory (never the user's), shut down when the object goes. `adjust`
// fills in what the test needs beyond the engine (doubles, the host, the CA). Game
// thread of `engine`, which must outlive this object.

#include <functional>

#include "platform/prefs/preferences.h"
#include "platform/testing/temp_directory.h"
#include "sdk/entry_point.h"

namespace cloud::testing {

class TestSdk {
  public:
    explicit TestSdk(platform::engine::Engine& engine,
                     const std::function<void(SdkSetup&)>& adjust = {});
    TestSdk(const TestSdk&) = delete;
    TestSdk& operator=(const TestSdk&) = delete;

    Sdk& sdk() { return sdk_; }
    platform::Preferences& preferences() { return preferences_; }
    // Ends the SDK now (the destructor would); true when every thread ended in time.
    bool shutdown() { return sdk_.shutdown(); }

  private:
    platform::testing::TempDirectory dir_;
    platform::Preferences preferences_;
    Sdk sdk_;  // last: shut down before the preferences go
};

}  // namespace cloud::testing
