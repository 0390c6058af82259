#include "sdk/webapi/cloud_system.h"

#include "sdk/webapi/server_time.h"

namespace cloud {

void CloudSystem::SetServerTime(std::optional<std::string> strDatetime) {
    _ServerTime_::instance().setServerTime(std::move(strDatetime));
}

}  // namespace cloud
