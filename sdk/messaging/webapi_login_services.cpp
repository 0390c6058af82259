/*
 * Forwards the login's web API calls to the SDK's web API functions, with no retry or error
 * mapping of its own: results, error numbers and the stop token pass straight through. The adapter
 * holds no fields; the pump calls work on the HTTP layer's single instance.
 */
#include "sdk/messaging/webapi_login_services.h"

#include "sdk/webapi/uwww.h"
#include "sdk/webapi/webapi.h"

namespace cloud {

namespace {

class WebApiLoginServices final : public VantLoginServices {
  public:
    std::int32_t FindVant(FindVantTarget& vant, const std::stop_token& stop) override {
        return _webapi_::FindVant(vant, stop);
    }
    // Pump mode is read from the presence of a handle on the same instance that
    // installPumpHandle() acts on, so nothing is remembered here.
    bool hasPumpHandle() override { return _UWWW_::instance().uwpHandle() != nullptr; }
    void installPumpHandle(const std::stop_token& stop) override {
        _UWWW_::instance().ensurePump(stop);
    }
    std::uint32_t GetDefaultChannel(const std::string& gguid, const std::string& srv,
                                    const std::string& ssn, const std::string& ak,
                                    std::int32_t& retErr, const std::stop_token& stop) override {
        return _webapi_::GetDefaultChannel(gguid, srv, ssn, ak, retErr, stop);
    }
    std::int32_t GetPlayerNickname(const std::string& gguid, const std::string& srv,
                                   const std::string& ssn, const std::string& ak,
                                   const std::string& userid, std::optional<std::string>& nickname,
                                   std::int32_t& retErr, const std::stop_token& stop) override {
        return _webapi_::GetPlayerNickname(gguid, srv, ssn, ak, userid, nickname, retErr, stop);
    }
};

}  // namespace

std::shared_ptr<VantLoginServices> makeWebApiLoginServices() {
    return std::make_shared<WebApiLoginServices>();
}

}  // namespace cloud
