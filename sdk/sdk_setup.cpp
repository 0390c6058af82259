/*
 * Supplies the default setup, its values taken from SdkSetup's member initializers.
 */
#include "sdk/sdk_setup.h"

namespace cloud {

SdkSetup defaultSdkSetup() {
    return SdkSetup{};
}

}  // namespace cloud
