// The locator, channel and nickname calls against a scripted loopback HTTPS server, in
// direct mode and in pump mode (the same cases, the same results): what each sends,
// how each reads the reply, and what each makes of failures.

#include <gtest/gtest.h>

#include <regex>

#include "platform/engine/headless_runner.h"
#include "platform/log/log.h"
#include "sdk/testing/webapi_test_support.h"
#include "sdk/webapi/api_error.h"
#include "sdk/webapi/cloud_system.h"
#include "sdk/webapi/detail/request_step.h"
#include "sdk/webapi/server_time.h"
#include "sdk/webapi/uwp_handle.h"
#include "sdk/webapi/webapi.h"

namespace cloud {
namespace {

using platform::engine::HeadlessRunner;
using platform::net::testing::StubReply;
using platform::net::testing::StubRequest;
using platform::net::testing::TestPki;
using testing::LocatorTarget;
using testing::ScriptedServer;

enum class Mode { direct, pump };

std::string modeName(const ::testing::TestParamInfo<Mode>& info) {
    return info.param == Mode::direct ? "Direct" : "Pump";
}

// Builds a locator reply with a server time followed by a connect element. The argument is pasted
// in raw, so it must be well-formed attributes, quotes included.
std::string locatorReply(const std::string& connectAttributes) {
    return R"(<vant><server systime="2026-12-22 20:00:00"/><connect )" + connectAttributes +
           "/></vant>";
}

// Runs each case against a loopback HTTPS server with a certificate from a test CA. The calls
// block, so they go to a worker thread, while the test thread plays the game thread and steps the
// engine if a pump needs it.
class WebApiCalls : public ::testing::TestWithParam<Mode> {
  protected:
    void SetUp() override {
        // Without this CA the certificate of the stub server would not verify and each request
        // would fail before it is sent.
        platform::net::tls::setExtraCaFile(pki.caFile());
        _UWWW_::instance().setwebapidomain(server.domain());
        _UWWW_::instance().setwebapidhttps(true);
        if (GetParam() == Mode::pump) {
            // Runs on the game thread, so the pump exists when SetUp returns. In direct mode none
            // is installed and requests don't depend on engine steps.
            ASSERT_TRUE(_UWWW_::instance().installNewPump());
        }
        // The message is shared by the whole process; clearing it keeps an earlier failure from
        // being taken for one of this case.
        _APIERR_::instance().setMessage("");
    }

    // Runs `call` on a worker, stepping the engine meanwhile in pump mode.
    template <class Call>
    auto run(Call call) {
        // The runner exists in both modes, but direct mode passes null, so a call that secretly
        // needed engine steps would not finish there.
        return testing::onWorker(GetParam() == Mode::pump ? &runner : nullptr, std::move(call));
    }

    // Locates against the stub with a good answer, so that the table is filled.
    void locate() {
        // The stub names itself as the API host, so the URLs that the locator fills in lead later
        // calls back to this same server.
        server.reply(locatorReply(R"(srv="1" hostname="h" apihostname=")" + server.url("") + "\""));
        LocatorTarget vant;
        // ASSERT in a helper leaves only the helper. The test goes on, with the failure recorded.
        ASSERT_EQ(run([&] { return _webapi_::FindVant(vant); }), 0);
    }

    std::int32_t findVant(LocatorTarget& vant) {
        return run([&] { return _webapi_::FindVant(vant); });
    }

    testing::WebApiStateReset reset;
    HeadlessRunner runner;
    TestPki pki;
    // Declared after pki because it is built from it and must be destroyed before it.
    ScriptedServer server{pki};
};

TEST_P(WebApiCalls, LocatorFillsTheTableAndTheClient) {
    const std::string api = "https://api.example.test:8443";
    server.reply(
        locatorReply(R"(srv="7" hostname="msg.example.test:9443" apihostname=")" + api + "\""));
    LocatorTarget vant;
    ASSERT_EQ(findVant(vant), 0) << _APIERR_::instance().Message();
    EXPECT_TRUE(vant.vantFound());
    EXPECT_EQ(vant.srv(), 7);
    EXPECT_EQ(vant.hostName(), "wss://msg.example.test:9443/");
    auto requests = server.requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].method, "GET");
    EXPECT_EQ(requests[0].target, "/vantdevelopers/001-getvant3");

    auto table = _webapi_::endpoints();
    // The locator's own address comes from the configured domain, while the other entries come
    // from the apihostname in the reply.
    EXPECT_EQ(table->URLGETVANT, "https://" + server.domain() + "/vantdevelopers/001-getvant3");
    EXPECT_EQ(table->APIPROTOCOL, api + "/gameservice/");
    EXPECT_EQ(table->APISYSTEM, api + "/vantdevelopers/");
    // Walks the table through member pointers, so a new endpoint field is checked without a change
    // here. Its developerService flag picks the base: APISYSTEM if set, otherwise APIPROTOCOL.
    for (const EndpointField& field : endpointFields()) {
        const std::string base = field.developerService ? table->APISYSTEM : table->APIPROTOCOL;
        EXPECT_EQ((*table).*field.field, base + std::string(field.path)) << field.name;
    }
    EXPECT_EQ(table->URLGETDEFAULTCHANNEL, api + "/vantdevelopers/002-getdefaultchannel");
    EXPECT_EQ(table->URLGETPLAYERNICKNAME, api + "/gameservice/102-getplayernickname");
    EXPECT_EQ(_ServerTime_::instance().ServerTime(), "2026-12-22 20:00:00");
}

// The result tells the kinds of answer apart: 0 for a located server, the err number as the server
// gave it, -1 for a sound reply with neither element, and -2 when the request or the reading of
// the reply failed. With status 500 the err number 9 in the body is not looked at.
TEST_P(WebApiCalls, LocatorAnswersOfEveryKind) {
    struct Case {
        const char* what;
        unsigned status;
        std::string body;
        std::int32_t result;
    };
    const std::vector<Case> cases{
        {"err no 2 asks for pump mode", 200, R"(<vant><server systime="s"/><err no="2"/></vant>)",
         2},
        {"another error number passes through", 200, R"(<vant><err no="1234"/></vant>)", 1234},
        {"neither connect nor err", 200, R"(<vant><server systime="s"/></vant>)", -1},
        {"srv not a number", 200, locatorReply(R"(srv="one" hostname="h" apihostname="x")"), -2},
        {"srv missing", 200, locatorReply(R"(hostname="h" apihostname="x")"), -2},
        {"204 reply", 204, "", -2},
        {"error status", 500, R"(<vant><err no="9"/></vant>)", -2},
        {"not XML", 200, "Service temporarily unavailable", -2},
        {"truncated before connect", 200, "<vant><server systime=\"s\"/><conn", -2},
        // The scan ends at connect: a broken tail behind it is never read.
        {"broken tail after connect", 200,
         R"(<vant><connect srv="3" hostname="h" apihostname="x"/><tail attr=)", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        _UWWW_::instance().setwebapidomain(server.domain());
        // Replaces the script of the round before. It refers to the current case, so it is good
        // only until the next round.
        server.setScript([&](const StubRequest&) {
            StubReply reply;
            reply.status = c.status;
            reply.body = c.body;
            return reply;
        });
        // Plants a mark in the table. Finding it again after a failed locate shows that nothing
        // was written, not even part of the new addresses.
        _webapi_::updateEndpoints([](EndpointTable& t) { t.APIPROTOCOL = "before/"; });
        LocatorTarget vant;
        EXPECT_EQ(findVant(vant), c.result) << _APIERR_::instance().Message();
        EXPECT_EQ(vant.vantFound(), c.result == 0);
        if (c.result != 0) {
            EXPECT_EQ(_webapi_::endpoints()->APIPROTOCOL, "before/") << "the table is untouched";
        }
        // Only -2 must leave a description that names the call; the other codes already come from
        // a readable reply.
        if (c.result == -2) {
            EXPECT_NE(_APIERR_::instance().Message().find("FindVant"), std::string::npos);
        }
    }
}

TEST_P(WebApiCalls, LocatedClientIsNotAskedAgain) {
    LocatorTarget vant;
    // Marks the client as located before the call. FindVant then returns 0 without a request, and
    // the stub reply, which could not give success, stays unused.
    vant.setLocatedServer(5, "wss://known/");
    server.reply("<never/>");
    EXPECT_EQ(findVant(vant), 0);
    EXPECT_EQ(server.requestCount(), 0u);
    EXPECT_EQ(vant.srv(), 5);
}

TEST_P(WebApiCalls, LocatorWithoutDomainFails) {
    _UWWW_::instance().setwebapidomain("");
    LocatorTarget vant;
    EXPECT_EQ(findVant(vant), -2);
    // The address is rebuilt from the empty domain before the request is tried, which leaves three
    // slashes and no host; the request then fails like any other, with -2 and a description.
    EXPECT_EQ(_webapi_::endpoints()->URLGETVANT, "https:///vantdevelopers/001-getvant3");
    EXPECT_FALSE(_APIERR_::instance().Message().empty());
}

TEST_P(WebApiCalls, UntrustedCertificateFailsTheRequest) {
    TestPki stranger;  // a CA nobody trusts
    // The trusted CA file is still the one of the fixture, so a server with a certificate from
    // this second CA can't be verified.
    ScriptedServer impostor{stranger};
    impostor.reply(locatorReply(R"(srv="1" hostname="h" apihostname="x")"));
    _UWWW_::instance().setwebapidomain(impostor.domain());
    LocatorTarget vant;
    EXPECT_EQ(findVant(vant), -2);
    EXPECT_FALSE(vant.vantFound());
    // The handshake fails first, so the request with its query is not sent at all. The code is the
    // same -2 as for other failed requests.
    EXPECT_EQ(impostor.requestCount(), 0u) << "no request reaches an unverified server";
}

TEST_P(WebApiCalls, ChannelLookupSendsTheSessionKeysAndReadsThePoid) {
    locate();
    server.reply(R"(<vant><server systime="s"/><channel poid="4000000001"/></vant>)");
    // 777 is a mark that no reply here contains, which shows whether the call wrote to retErr. On
    // success it does not.
    std::int32_t retErr = 777;
    std::uint32_t poid =
        run([&] { return _webapi_::GetDefaultChannel("a b{c}", "1", "SSN", "AK", retErr); });
    // The value is above 2147483647, the largest signed 32-bit number, so it comes through only if
    // poid is read as unsigned.
    EXPECT_EQ(poid, 4000000001u);
    EXPECT_EQ(retErr, 777);
    const StubRequest request = server.requests().back();
    // Fixes the order of the keys and their encoding: a space becomes %20 and braces %7B and %7D.
    // The av value is matched by form alone, 32 uppercase hex digits.
    EXPECT_EQ(request.method, "GET");
    EXPECT_TRUE(std::regex_match(
        request.target,
        std::regex(
            R"(/vantdevelopers/002-getdefaultchannel\?gguid=a%20b%7Bc%7D&srv=1&ssn=SSN&ak=AK&av=[0-9A-F]{32})")))
        << request.target;
}

// 0 is returned for each of these, so the other two outputs tell them apart: an err writes its
// number to retErr, a failure leaves a description, and a reply without a channel or without its
// poid leaves neither.
TEST_P(WebApiCalls, ChannelLookupReplies) {
    locate();
    struct Case {
        const char* what;
        std::string body;
        std::uint32_t poid;
        std::int32_t retErr;  // 777: unchanged
        bool failure;         // the description is kept
    };
    const std::vector<Case> cases{
        {"channel without poid", R"(<vant><channel/></vant>)", 0, 777, false},
        {"err", R"(<vant><server systime="s"/><err no="12"/></vant>)", 0, 12, false},
        {"no result", R"(<vant><server systime="s"/></vant>)", 0, 777, false},
        {"poid not a number", R"(<vant><channel poid="x1"/></vant>)", 0, 777, true},
        {"negative poid", R"(<vant><channel poid="-1"/></vant>)", 0, 777, true},
        {"not XML", "{}", 0, 777, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        server.reply(c.body);
        // Cleared in each round, because the check below asks whether this very call wrote a
        // description.
        _APIERR_::instance().setMessage("");
        std::int32_t retErr = 777;
        EXPECT_EQ(run([&] { return _webapi_::GetDefaultChannel("g", "1", "s", "k", retErr); }),
                  c.poid);
        EXPECT_EQ(retErr, c.retErr);
        EXPECT_EQ(_APIERR_::instance().Message().empty(), !c.failure)
            << _APIERR_::instance().Message();
    }
}

TEST_P(WebApiCalls, ServerElementAfterTheResultLeavesTheStoredTime) {
    locate();
    // Overwrites the time that locate() stored, so that a time left alone can be told from one
    // written by this call.
    CloudSystem::SetServerTime("earlier");
    server.reply(R"(<vant><channel poid="5"/><server systime="later"/></vant>)");
    std::int32_t retErr = 0;
    EXPECT_EQ(run([&] { return _webapi_::GetDefaultChannel("g", "1", "s", "k", retErr); }), 5u);
    EXPECT_EQ(_ServerTime_::instance().ServerTime(), "earlier");
}

// An empty user id means the caller's own nickname. The key is then left out of the query
// altogether and not sent with an empty value.
TEST_P(WebApiCalls, NicknameOfTheCallerSendsNoUseridKey) {
    locate();
    server.reply(R"(<vant><server systime="s"/><player nickname="海狸 Bob"/></vant>)");
    std::optional<std::string> nickname;
    std::int32_t retErr = 0;
    // The result 1 says a player element was found. The nickname comes back through the reference,
    // as UTF-8 just as the server wrote it.
    EXPECT_EQ(
        run([&] { return _webapi_::GetPlayerNickname("g", "1", "s", "k", "", nickname, retErr); }),
        1);
    EXPECT_EQ(nickname, "海狸 Bob");
    const std::string target = server.requests().back().target;
    EXPECT_TRUE(std::regex_match(
        target,
        std::regex(
            R"(/gameservice/102-getplayernickname\?gguid=g&srv=1&ssn=s&ak=k&av=[0-9A-F]{32})")))
        << target;

    run([&] {
        return _webapi_::GetPlayerNickname("g", "1", "s", "k", "Bo b&c", nickname, retErr);
    });
    // A user id that is not empty goes between gguid and srv, with its ampersand encoded as %26 so
    // that it can't start a new key.
    EXPECT_NE(server.requests().back().target.find("?gguid=g&userid=Bo%20b%26c&srv=1&"),
              std::string::npos)
        << server.requests().back().target;
}

// A player without a nickname still gives 1 and makes the nickname absent; the failures give 0 and
// keep the old one. Unlike the channel lookup, this call writes a code for each failure: the err
// number, -3 for a missing result, -1 for a reply that can't be read.
TEST_P(WebApiCalls, NicknameReplies) {
    locate();
    struct Case {
        const char* what;
        std::string body;
        std::int32_t result;
        std::optional<std::string> nickname;
        std::int32_t retErr;  // 777: unchanged
    };
    const std::vector<Case> cases{
        {"player without nickname", R"(<vant><player/></vant>)", 1, std::nullopt, 777},
        {"err", R"(<vant><err no="40"/></vant>)", 0, "kept", 40},
        {"no result", R"(<vant><server systime="s"/></vant>)", 0, "kept", -3},
        {"not XML", "<<<", 0, "kept", -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        server.reply(c.body);
        // Start values that differ from an absent nickname and from each code, so "left alone" and
        // "written" look different.
        std::optional<std::string> nickname = "kept";
        std::int32_t retErr = 777;
        EXPECT_EQ(run([&] {
                      return _webapi_::GetPlayerNickname("g", "1", "s", "k", "", nickname, retErr);
                  }),
                  c.result);
        EXPECT_EQ(nickname, c.nickname);
        EXPECT_EQ(retErr, c.retErr);
    }
}

TEST_P(WebApiCalls, CallsBeforeAnyLocateFailForWantOfAnEndpoint) {
    // Empties the two addresses that a locate would have filled, whatever an earlier test left in
    // the table.
    _webapi_::updateEndpoints([](EndpointTable& t) {
        t.URLGETDEFAULTCHANNEL.clear();
        t.URLGETPLAYERNICKNAME.clear();
    });
    // This reply would give poid 5 if the lookup were sent, so the 0 below comes from the missing
    // address.
    server.reply(R"(<vant><channel poid="5"/></vant>)");
    std::int32_t retErr = 777;
    EXPECT_EQ(run([&] { return _webapi_::GetDefaultChannel("g", "1", "s", "k", retErr); }), 0u);
    // The two calls report the same lack differently: the channel lookup leaves retErr alone, the
    // nickname call sets it to -1.
    EXPECT_EQ(retErr, 777);
    std::optional<std::string> nickname;
    EXPECT_EQ(
        run([&] { return _webapi_::GetPlayerNickname("g", "1", "s", "k", "", nickname, retErr); }),
        0);
    EXPECT_EQ(retErr, -1);
    EXPECT_EQ(server.requestCount(), 0u);
}

TEST_P(WebApiCalls, FailureDescriptionsAndLogsHoldNoQuery) {
    locate();
    // Opened after locate(), so it holds the lines of the one failing call.
    platform::log::ScopedCapture capture;
    server.reply("not xml", 500);
    std::int32_t retErr = 0;
    std::optional<std::string> nickname;
    run([&] {
        return _webapi_::GetPlayerNickname("GUID-SECRET", "1", "SSN-SECRET", "AK-SECRET",
                                           "user-secret", nickname, retErr);
    });
    EXPECT_EQ(retErr, -1);
    const std::string message = _APIERR_::instance().Message();
    // The description names the call and the path, enough to find the cause. The query is cut off,
    // since it carries the session keys and the user id.
    EXPECT_NE(message.find("GetPlayerNickname"), std::string::npos) << message;
    EXPECT_NE(message.find("102-getplayernickname"), std::string::npos) << message;
    // The mark "av=" is in the list because its value can't be known here; finding the key would
    // already mean that the query got through.
    for (const char* secret : {"GUID-SECRET", "SSN-SECRET", "AK-SECRET", "user-secret", "av="}) {
        EXPECT_EQ(message.find(secret), std::string::npos) << message;
        for (const auto& line : capture->lines()) {
            EXPECT_EQ(line.message.find(secret), std::string::npos) << line.message;
        }
    }
}

// The same cases run in both modes, so a result that depends on how the request travels fails in
// one of them.
INSTANTIATE_TEST_SUITE_P(Modes, WebApiCalls, ::testing::Values(Mode::direct, Mode::pump), modeName);

// What only pump mode does to a POST: the body goes out re-encoded, as a form.
TEST(PumpedPost, ReachesTheServerReencoded) {
    testing::WebApiStateReset reset;
    HeadlessRunner runner;
    TestPki pki;
    platform::net::tls::setExtraCaFile(pki.caFile());
    ScriptedServer server{pki};
    server.reply("<ok/>");
    // Built on the test thread while the runner is alive, so its pump exists at once. It uses the
    // default transport, so the request really reaches the stub server.
    auto handle = std::make_shared<_uwpHandle_>();
    std::optional<std::string> bytes = testing::onWorker(&runner, [&] {
        return handle->wwwRequestBytes(server.url("/p"),
                                       std::string("a=1&b&c=x=y&v=%E8%83%A1&s=a b"));
    });
    EXPECT_EQ(bytes, "<ok/>");
    const StubRequest request = server.requests().at(0);
    EXPECT_EQ(request.method, "POST");
    // The pump decodes nothing. The text %E8 is encoded again as %25E8, a space becomes a plus, b
    // is dropped for want of an equals sign, and c keeps its second equals sign as %3D.
    EXPECT_EQ(request.body, "a=1&c=x%3Dy&v=%25E8%2583%25A1&s=a+b");
    EXPECT_EQ(request.headers.at("content-type"), "application/x-www-form-urlencoded");
}

// A POST in direct mode goes out as it is.
TEST(DirectPost, ReachesTheServerAsWritten) {
    testing::WebApiStateReset reset;
    TestPki pki;
    platform::net::tls::setExtraCaFile(pki.caFile());
    ScriptedServer server{pki};
    server.reply("<vant><item/></vant>");
    // No pump has been installed, so the request goes out directly on this thread and the call
    // returns a reader for the reply.
    auto reader = detail::requestReply(server.url("/p"), std::string("v=%E8%83%A1&b"));
    ASSERT_TRUE(reader.nextElement());
    const StubRequest request = server.requests().at(0);
    EXPECT_EQ(request.method, "POST");
    // Here b survives without an equals sign and the escapes are not encoded twice, so callers
    // must encode a direct body themselves.
    EXPECT_EQ(request.body, "v=%E8%83%A1&b");
    EXPECT_EQ(request.headers.at("content-type"), "application/x-www-form-urlencoded");
    // The length counts the bytes as sent: 2 for v=, 9 for the three escapes and 2 for &b make 13.
    EXPECT_EQ(request.headers.at("content-length"), "13");
}

}  // namespace
}  // namespace cloud
