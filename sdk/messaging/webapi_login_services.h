#pragma once
// The login's web API calls through the SDK's web API client: the locator, the
// channel and nickname look-ups, and the HTTP layer's pump mode.

#include <memory>

#include "sdk/messaging/vant_login_services.h"

namespace cloud {

std::shared_ptr<VantLoginServices> makeWebApiLoginServices();

}  // namespace cloud
