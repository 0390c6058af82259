// The account web calls against a scripted loopback server: the queries they send, how
// the reply's `player` is judged, the endpoints built from the configured domain before
// any locate, and the refusal of a registration made off the game thread.

#include "sdk/webapi/account_calls.h"

#include <gtest/gtest.h>

#include <thread>

#include "platform/net/testing/test_pki.h"
#include "platform/thread/background_thread.h"
#include "sdk/core/invalid_operation.h"
#include "sdk/testing/webapi_test_support.h"
#include "sdk/webapi/cloud_system.h"
#include "sdk/webapi/webapi.h"

namespace cloud {
namespace {

// Both registration endpoints start empty, so those calls must build them from the configured
// domain, while the upgrade endpoint is given outright. Member order matters: `server_` is
// constructed from `pki_` and so must follow it, and `reset_`, declared first, is destroyed after
// both.
class AccountCalls : public ::testing::Test {
  protected:
    void SetUp() override {
        platform::net::tls::setExtraCaFile(pki_.caFile());
        CloudSystem::ServerProvider(server_.domain(), true);
        _webapi_::updateEndpoints([&](EndpointTable& t) {
            t.URLNEWUSER.clear();
            t.URLGETNEWUSER.clear();
            t.URLUPGRADEUSER = server_.url("/gameservice/009-updateaccount");
        });
    }

    testing::WebApiStateReset reset_;
    platform::net::testing::TestPki pki_;
    testing::ScriptedServer server_{pki_};
};

TEST_F(AccountCalls, RegistrationBuildsItsEndpointFromTheDomainAndSendsNoSessionKeys) {
    server_.reply(R"(<vant><server systime="x"/><player response="Ok"/></vant>)");
    EXPECT_EQ(webapi::blisteracde("G-1", "ABC", "Bob Smith", "p&ss=1", "b@x.org"), 0);
    const auto request = server_.requests().at(0);
    EXPECT_EQ(request.method, "GET");
    // The whole target is compared, so a session key such as `srv` or `ak` would break the match.
    // The password `p&ss=1` has to arrive as `p%26ss%3D1`, otherwise its `&` and `=` would split
    // it into a further pair.
    EXPECT_EQ(request.target,
              "/gameservice/004-playerregister?gguid=G-1&gamecode=ABC"
              "&userid=Bob%20Smith&password=p%26ss%3D1&email=b%40x.org");
    // The built endpoint is kept for the next registration.
    EXPECT_EQ(_webapi_::endpoints()->URLNEWUSER,
              "https://" + server_.domain() + "/gameservice/004-playerregister");
}

// An `err` outranks a `player` that says OK, as the 4002 row shows. Without an error, `response`
// must read "ok" in either case, and another value or a missing one gives -2. A reply with no
// `player` gives -3; broken XML or a 503 gives -1.
TEST_F(AccountCalls, ThePlayerElementDecidesTheCode) {
    struct Case {
        const char* reply;
        unsigned status;
        std::int32_t registration;
        std::int32_t quick;
    };
    const Case cases[] = {
        {R"(<vant><player response="ok" Userid="guest1" Pwd="pw"/></vant>)", 200, 0, 0},
        {R"(<vant><player response="NO" Userid="guest1"/></vant>)", 200, -2, -2},
        {R"(<vant><player Pwd="pw"/></vant>)", 200, -2, -2},
        {R"(<vant><err no="4002"/><player response="OK"/></vant>)", 200, 4002, 4002},
        // An error numbered 0 would read as a registration that succeeded.
        {R"(<vant><err no="0"/><player response="OK" Userid="guest1" Pwd="pw"/></vant>)", 200, -1,
         -1},
        {R"(<vant><server systime="x"/></vant>)", 200, -3, -3},
        {"<vant><player", 200, -1, -1},
        {"", 503, -1, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reply);
        // One scripted reply serves both calls of a case, so the two are judged on identical
        // input.
        server_.reply(c.reply, c.status);
        EXPECT_EQ(webapi::blisteracde("G", "C", "u", "p", ""), c.registration);
        std::optional<std::string> userid, passwd;
        EXPECT_EQ(webapi::blisteracde2("G", "C", userid, passwd), c.quick);
        if (c.quick == 0) {
            EXPECT_EQ(userid, "guest1");
            EXPECT_EQ(passwd, "pw");
        }
    }
    // Each case registers first and then asks for a quick account, so index 1 is the quick request
    // of the first case.
    EXPECT_EQ(server_.requests().at(1).target,
              "/gameservice/008-requestaccount?gguid=G&gamecode=C");
}

TEST_F(AccountCalls, UpgradeSendsTheSessionAfterTheNewAccount) {
    server_.reply(R"(<vant><player response="OK"/></vant>)");
    EXPECT_EQ(webapi::UpgradeUser("G", "New1", "pw 2", "e@x", "1", "S", "AK"), 0);
    const std::string target = server_.requests().at(0).target;
    const std::string start =
        "/gameservice/009-updateaccount?gguid=G&userid=New1&password=pw%202"
        "&email=e%40x&srv=1&ssn=S&ak=AK&av=";
    ASSERT_EQ(target.rfind(start, 0), 0u) << target;
    // The tag's value is not compared, only its length: with the prefix matched, exactly 32
    // characters may follow, so an extra key after `av` would fail here.
    EXPECT_EQ(target.size(), start.size() + 32);  // the request tag
}

TEST(AccountFacade, RegistrationOffTheGameThreadIsRefusedByTheConnection) {
    std::string refusal;
    platform::BackgroundThread worker("refusal", [&](std::stop_token) {
        try {
            CloudSystem::ApplyNewUser("G", {}, "u", "p", "", [](std::int32_t, platform::Token) {});
        } catch (const InvalidOperationError& e) {
            refusal = e.what();
        }
    });
    // `refusal` is written on the worker, so it is compared only after the join. Had nothing been
    // thrown it would still be empty and the comparison would fail.
    worker.join();
    EXPECT_EQ(refusal, "new CloudGame() can only be called from the main thread");
}

}  // namespace
}  // namespace cloud
