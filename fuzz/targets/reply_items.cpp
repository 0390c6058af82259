// The item calls' replies, through the real calls: a loopback HTTP server answers the
// locator once, then every request with the input, so GetItemInstance and GetItemClass
// read it as their reply (records, their attributes, `err`, damaged documents). A call
// that gives no list must say why in its error number.

#include <cstdlib>
#include <memory>
#include <mutex>
#include <string>

#include "fuzz/fuzz_support.h"
#include "platform/log/log.h"
#include "platform/net/testing/http_stub_server.h"
#include "sdk/webapi/find_vant_target.h"
#include "sdk/webapi/item_calls.h"
#include "sdk/webapi/uwww.h"
#include "sdk/webapi/webapi.h"

namespace {

namespace stub = platform::net::testing;

class Located final : public cloud::FindVantTarget {
  public:
    bool vantFound() const override { return found_; }
    void setLocatedServer(std::int32_t, std::string) override { found_ = true; }

  private:
    bool found_ = false;
};

// Any thread may call reply() while the server's threads read it.
class ReplyServer {
  public:
    ReplyServer()
        : server_(
              std::nullopt, [this](const stub::StubRequest& request) { return answer(request); },
              1) {
        if (std::getenv("FUZZ_LOG") == nullptr) {
            platform::log::setConsoleEnabled(false);  // a warning per failed call otherwise
        }
        cloud::_UWWW_::instance().setwebapidhttps(false);
        cloud::_UWWW_::instance().setwebapidomain("127.0.0.1:" + std::to_string(server_.port()));
        Located located;
        FUZZ_CHECK(cloud::_webapi_::FindVant(located) == 0);
    }

    void reply(std::string body) {
        std::lock_guard guard(lock_);
        body_ = std::move(body);
    }

  private:
    stub::StubReply answer(const stub::StubRequest& request) {
        stub::StubReply reply;
        if (request.target.find("001-getvant3") != std::string::npos) {
            reply.body = R"(<vant><connect srv="1" hostname="h" apihostname=")" + server_.url("") +
                         "\"/></vant>";
            return reply;
        }
        std::lock_guard guard(lock_);
        reply.body = body_;
        return reply;
    }

    std::mutex lock_;  // guards body_; a leaf lock
    std::string body_;
    stub::HttpStubServer server_;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // Process lifetime: the server's threads serve until the process ends.
    static ReplyServer* server = new ReplyServer;
    server->reply(std::string(fuzz::asText(data, size)));
    const cloud::webapi::ItemSession session{"g", "1", "s", std::string(48, 'a')};
    std::int32_t retErr = 0;
    const platform::Value instances =
        cloud::webapi::GetItemInstance(session, std::nullopt, false, retErr);
    FUZZ_CHECK(instances.isList() || (instances.isAbsent() && retErr != 0));
    retErr = 0;
    const platform::Value classes = cloud::webapi::GetItemClass(session, 0, std::nullopt, retErr);
    FUZZ_CHECK(classes.isList() || (classes.isAbsent() && retErr != 0));
    return 0;
}
