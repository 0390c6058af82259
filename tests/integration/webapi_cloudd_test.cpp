// The web API calls against the real development backend: cloudd started as a process
// on a loopback port with a temporary data directory, reached over verified TLS with
// the CA it made. The session comes from a real messaging login of a registered player.

#include <gtest/gtest.h>

#include <csignal>
#include <regex>

#include "backend/tests/built_files.h"
#include "backend/tests/cloudd_process.h"
#include "backend/tests/https_client.h"
#include "backend/tests/seed_game.h"
#include "platform/engine/headless_runner.h"
#include "platform/net/http/http_types.h"
#include "platform/testing/temp_directory.h"
#include "sdk/core/tovrin_codec.h"
#include "sdk/testing/test_sdk.h"
#include "sdk/testing/webapi_test_support.h"
#include "sdk/webapi/api_error.h"
#include "sdk/webapi/server_time.h"
#include "sdk/webapi/webapi.h"

namespace cloud {
namespace {

using platform::engine::HeadlessRunner;
using testing::LocatorTarget;

constexpr const char* kGameGuid = "83e6439b-98a2-496e-b699-f08124fb219e";
// Doubles as the nickname the tests expect, since the registration below sends no nickname of its
// own.
constexpr const char* kUserId = "webapiplayer";
constexpr const char* kPassword = "Pa55-word";

// What a logged-in client passes on: the server number, the session and the access key
// (the token's first 16 digits and 32 digits of the client's own).
struct Session {
    // Passed to the channel and nickname calls as it stands; the locator test checks that the
    // backend reports the same number, 1.
    std::string srv = "1";
    std::string ssn;
    std::string ak;
};

// One cloudd for the whole suite, with one registered and logged-in player.
class Backend {
  public:
    // Registers the player, then logs in, because the login needs the account to exist. Either
    // step throws on failure with the backend's text, and the global pointer then stays null, as
    // the assignment from new never happens.
    Backend() : process_(dir_.path() / "data", cloudd::testing::shippedSeedFile()) {
        const std::vector<std::uint8_t>& cert = cloudd::testing::shippedSeedGame().certificate;
        const std::string code = _TovrinCodec_::FormalFormatGamecode(kGameGuid, cert);
        auto registration = cloudd::testing::httpsRequest(
            "https://" + domain() + "/gameservice/004-playerregister?gguid=" + kGameGuid +
                "&gamecode=" + code + "&userid=" + kUserId +
                "&password=" + platform::net::http::percentEncode(kPassword) + "&email=",
            process_.caFile());
        if (registration.body.find("response=\"OK\"") == std::string::npos) {
            throw std::runtime_error("registration failed: " + registration.body +
                                     registration.error);
        }
        auto verdict = cloudd::testing::messagingLogin(process_.port(), process_.caFile(), kUserId,
                                                       kPassword, kGameGuid, cert);
        if (!verdict.accepted) {
            throw std::runtime_error("login refused: " + verdict.text);
        }
        session_.ssn = verdict.ssn;
        // 16 characters from the token plus 32 fixed ones make a 48-character key. The first part
        // ties the key to this session.
        session_.ak = verdict.token.substr(0, 16) + "0123456789abcdef0123456789abcdef";
    }

    std::string domain() const { return "127.0.0.1:" + std::to_string(process_.port()); }
    const std::filesystem::path& caFile() const { return process_.caFile(); }
    const Session& session() const { return session_; }
    void kill() { process_.signalAndWait(SIGKILL, std::chrono::seconds(5)); }

  private:
    // Declared before process_, whose data path lies inside it. Members are destroyed in reverse
    // order, so the process object goes before its directory.
    platform::testing::TempDirectory dir_;
    cloudd::testing::CloudProcess process_;
    Session session_;
};

// Shared by both test suites: created by the first SetUpTestSuite that finds it null, deleted once
// in BackendEnvironment.
Backend* backend = nullptr;

// Ends the suite's cloudd after the last test.
class BackendEnvironment final : public ::testing::Environment {
  public:
    void TearDown() override {
        // Cleared before the delete because the hook dereferences backend.
        testing::onHang() = nullptr;
        delete backend;
        backend = nullptr;
    }
};
// GoogleTest takes ownership of the environment, so nothing here deletes it. Registration happens
// during static initialisation, before the tests run.
[[maybe_unused]] ::testing::Environment* const environment =
    ::testing::AddGlobalTestEnvironment(new BackendEnvironment);

enum class Mode { direct, pump };

// Every answer of the calls a login makes, for comparing the two modes.
struct LoginAnswers {
    std::int32_t locate = 0;
    std::int32_t srv = 0;
    std::string hostName;
    std::uint32_t poid = 0;
    std::int32_t poidErr = 0;
    std::int32_t nicknameResult = 0;
    std::optional<std::string> nickname;
    std::int32_t nicknameErr = 0;
    std::uint32_t badSessionPoid = 0;
    std::int32_t badSessionErr = 0;
    std::int32_t badKeyErr = 0;
    std::int32_t badSessionNicknameErr = 0;
    std::int32_t unknownPlayerErr = 0;

    // The defaulted comparison covers each field, so one added later is compared between the modes
    // without a change here. An absent nickname differs from an empty one.
    bool operator==(const LoginAnswers&) const = default;
};

class CloudIntegration : public ::testing::TestWithParam<Mode> {
  protected:
    // CloudModes inherits this function, so it runs for that suite too; the null check keeps the
    // cloudd already started and its session.
    static void SetUpTestSuite() {
        if (backend == nullptr) {
            backend = new Backend();  // ended by BackendEnvironment
            testing::onHang() = [] { backend->kill(); };
        }
    }

    void SetUp() override {
        sdk.emplace(runner.engine(), [this](SdkSetup& setup) {
            setup.webApiHost = backend->domain();
            setup.extraCaFile = backend->caFile();
            setup.webApiMode = GetParam() == Mode::pump ? WebApiMode::pump : WebApiMode::direct;
        });
    }

    // On a worker; the game thread steps meanwhile whenever a pump is installed.
    template <class Call>
    auto run(Call call) {
        // Asks for the pump on each call instead of looking at GetParam(), because CloudModes
        // starts in direct mode and installs a pump halfway through the test.
        const bool pumped = _UWWW_::instance().uwpHandle() != nullptr;
        return testing::onWorker(pumped ? &runner : nullptr, std::move(call));
    }

    // Makes the same series of calls each time, so that two results can be compared field by
    // field. The lambdas write to locals by reference and their results are read straight
    // afterwards, so run must not return before the call is done. Each failing call has one wrong
    // input, the others being valid, which ties its error code to that input.
    LoginAnswers answers() {
        LoginAnswers a;
        const Session& s = backend->session();
        LocatorTarget vant;
        a.locate = run([&] { return _webapi_::FindVant(vant); });
        a.srv = vant.srv();
        a.hostName = vant.hostName();
        a.poid = run(
            [&] { return _webapi_::GetDefaultChannel(kGameGuid, s.srv, s.ssn, s.ak, a.poidErr); });
        a.nicknameResult = run([&] {
            return _webapi_::GetPlayerNickname(kGameGuid, s.srv, s.ssn, s.ak, "", a.nickname,
                                               a.nicknameErr);
        });
        a.badSessionPoid = run([&] {
            return _webapi_::GetDefaultChannel(kGameGuid, s.srv, "nosuchsession", s.ak,
                                               a.badSessionErr);
        });
        std::string wrongKey = s.ak;
        // The replacement differs from the old character in either case and keeps the length, so
        // the key is well formed but no longer matches the token's part.
        wrongKey[0] = wrongKey[0] == 'a' ? 'b' : 'a';
        run([&] {
            return _webapi_::GetDefaultChannel(kGameGuid, s.srv, s.ssn, wrongKey, a.badKeyErr);
        });
        std::optional<std::string> ignored;
        run([&] {
            return _webapi_::GetPlayerNickname(kGameGuid, s.srv, "nosuchsession", s.ak, "", ignored,
                                               a.badSessionNicknameErr);
        });
        run([&] {
            return _webapi_::GetPlayerNickname(kGameGuid, s.srv, s.ssn, s.ak, "nobody-here",
                                               ignored, a.unknownPlayerErr);
        });
        return a;
    }

    // Declared before sdk, which is built on its engine and therefore has to be destroyed first.
    HeadlessRunner runner;
    std::optional<testing::TestSdk> sdk;
};

TEST_P(CloudIntegration, LocatorFillsTheTableFromTheBackend) {
    LocatorTarget vant;
    ASSERT_EQ(run([&] { return _webapi_::FindVant(vant); }), 0) << _APIERR_::instance().Message();
    EXPECT_EQ(vant.srv(), 1);
    EXPECT_EQ(vant.hostName(), "wss://" + backend->domain() + "/");
    auto table = _webapi_::endpoints();
    const std::string api = "https://" + backend->domain();
    EXPECT_EQ(table->URLGETVANT, api + "/vantdevelopers/001-getvant3");
    EXPECT_EQ(table->APIPROTOCOL, api + "/gameservice/");
    EXPECT_EQ(table->APISYSTEM, api + "/vantdevelopers/");
    // Walks the field list through member pointers, so an endpoint added to that list is checked
    // too. The developerService flag picks which of the two service prefixes goes before the path.
    for (const EndpointField& field : endpointFields()) {
        EXPECT_EQ((*table).*field.field,
                  api + (field.developerService ? "/vantdevelopers/" : "/gameservice/") +
                      std::string(field.path))
            << field.name;
    }
    const auto serverTime = _ServerTime_::instance().ServerTime();
    ASSERT_TRUE(serverTime);
    // Only the form is checked, as the value changes with each run. regex_match needs the whole
    // string to fit, so a time written 9:05:00, without the leading zero, fails.
    EXPECT_TRUE(std::regex_match(*serverTime, std::regex(R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d)")))
        << *serverTime;
}

TEST_P(CloudIntegration, ChannelAndNicknameWithValidAndInvalidSessions) {
    const LoginAnswers a = answers();
    ASSERT_EQ(a.locate, 0) << _APIERR_::instance().Message();
    EXPECT_NE(a.poid, 0u);
    // Success is 1 for this call, whereas FindVant reports it as 0.
    EXPECT_EQ(a.nicknameResult, 1);
    // An empty optional compares unequal to any string, so this also checks that a nickname came
    // back.
    EXPECT_EQ(a.nickname, kUserId);
    EXPECT_EQ(a.badSessionPoid, 0u);
    EXPECT_EQ(a.badSessionErr, 12);  // invalid session
    EXPECT_EQ(a.badKeyErr, 14);      // access key not of the session
    EXPECT_EQ(a.badSessionNicknameErr, 12);
    EXPECT_EQ(a.unknownPlayerErr, 40);  // no player with that user id
}

// GoogleTest puts the result at the end of the test name, as in
// Modes/CloudIntegration.LocatorFillsTheTableFromTheBackend/Pump; names have to be unique within
// the suite.
std::string modeName(const ::testing::TestParamInfo<Mode>& mode) {
    return mode.param == Mode::direct ? "Direct" : "Pump";
}

INSTANTIATE_TEST_SUITE_P(Modes, CloudIntegration, ::testing::Values(Mode::direct, Mode::pump),
                         modeName);

// Both modes see the same backend answers to the same calls.
class CloudModes : public CloudIntegration {};

TEST_P(CloudModes, DirectAndPumpModeGiveTheSameResults) {
    const LoginAnswers direct = answers();
    // Installed between the two rounds, so both use the same SDK instance, backend and session and
    // differ only in how the calls are carried.
    ASSERT_TRUE(_UWWW_::instance().installNewPump());
    const LoginAnswers pumped = answers();
    EXPECT_EQ(direct, pumped);
    // Two rounds that failed alike would also compare equal, so success is checked separately.
    EXPECT_EQ(direct.locate, 0);
    EXPECT_NE(direct.poid, 0u);
}

// Direct is the only parameter because the test switches to the pump itself. The suite needs its
// own instantiation: deriving from CloudIntegration reuses the fixture but not its tests.
INSTANTIATE_TEST_SUITE_P(FromDirect, CloudModes, ::testing::Values(Mode::direct));

}  // namespace
}  // namespace cloud
