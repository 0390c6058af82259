#include "tools/cloudctl/web_commands.h"

#include <atomic>
#include <functional>
#include <mutex>
#include <thread>

#include "sdk/webapi/api_error.h"
#include "sdk/webapi/find_vant_target.h"
#include "sdk/webapi/webapi.h"
#include "tools/cloudctl/game_loop.h"
#include "tools/cloudctl/json_lines.h"

namespace cloudctl {

namespace {

using nlohmann::json;

// Runs `work` on a worker thread while the loop turns; prints its line on the game
// thread and returns 0 when its "code" is 0.
int runOnWorker(GameLoop& loop, std::function<json()> work) {
    std::optional<json> result;  // game thread
    std::jthread worker([&loop, &result, work = std::move(work)] {
        json line = work();
        loop.post([&result, line = std::move(line)] { result = line; });
    });
    loop.runUntil([&] { return result.has_value(); });
    worker.join();
    if (!result) {
        return 1;
    }
    printLine(*result);
    return result->value("code", -1) == 0 ? 0 : 1;
}

// Where FindVant records the located server; read after the call returned.
class LocatedServer final : public cloud::FindVantTarget {
  public:
    bool vantFound() const override { return found_.load(); }
    void setLocatedServer(std::int32_t srv, std::string hostName) override {
        const std::lock_guard guard(lock_);
        srv_ = srv;
        hostName_ = std::move(hostName);
        found_.store(true);
    }
    std::int32_t srv() const {
        const std::lock_guard guard(lock_);
        return srv_;
    }
    std::string hostName() const {
        const std::lock_guard guard(lock_);
        return hostName_;
    }

  private:
    mutable std::mutex lock_;  // guards srv_ and hostName_; a leaf lock
    std::int32_t srv_ = 0;
    std::string hostName_;
    std::atomic<bool> found_{false};
};

}  // namespace

int runLocate(GameLoop& loop) {
    return runOnWorker(loop, [] {
        LocatedServer target;
        const std::int32_t code = cloud::_webapi_::FindVant(target);
        json line{{"command", "locate"}, {"code", code}};
        if (code == 0) {
            const auto table = cloud::_webapi_::endpoints();
            std::string api = table->APIPROTOCOL;
            const std::string suffix = "/gameservice/";
            if (api.size() >= suffix.size() &&
                api.compare(api.size() - suffix.size(), suffix.size(), suffix) == 0) {
                api.resize(api.size() - suffix.size());
            }
            line["data"] = {{"srv", target.srv()}, {"vant", target.hostName()}, {"api", api}};
        } else if (code == -2) {
            line["error"] = cloud::_APIERR_::instance().Message();
        }
        return line;
    });
}

int runRegister(GameLoop& loop, const RegisterRequest&) {
    return runOnWorker(loop, [] {
        return json{
            {"command", "register"}, {"code", -1}, {"error", "not available in this build"}};
    });
}

int runQuickAccount(GameLoop& loop, const RegisterRequest&) {
    return runOnWorker(loop, [] {
        return json{
            {"command", "quick-account"}, {"code", -1}, {"error", "not available in this build"}};
    });
}

}  // namespace cloudctl
