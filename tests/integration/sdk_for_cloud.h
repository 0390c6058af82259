#pragma once
// The SDK's setup for a test against a cloudd child process: its web API host on
// loopback and its CA, which a restart on the same data directory keeps.

#include <functional>
#include <string>

#include "backend/tests/cloudd_process.h"
#include "sdk/sdk_setup.h"

namespace integration {

inline std::function<void(cloud::SdkSetup&)> sdkFor(const cloudd::testing::CloudProcess& cloud) {
    return [&cloud](cloud::SdkSetup& setup) {
        setup.webApiHost = "127.0.0.1:" + std::to_string(cloud.port());
        setup.extraCaFile = cloud.caFile();
    };
}

}  // namespace integration
