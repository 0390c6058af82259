// Accounts, items and scenes through the real SDK against cloudd started as a process
// on a loopback port with a temporary data directory, over verified TLS. Players log
// in through a real CloudGame launch; every report is taken on the game thread of a
// headless engine. Plain-HTTP stub servers on loopback stand in where a reply cloudd
// never gives is needed (a slow registration, a scene channel the player may not
// join).

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <fstream>
#include <nlohmann/json.hpp>
#include <thread>

#include "backend/tests/built_files.h"
#include "backend/tests/cloudd_process.h"
#include "backend/tests/https_client.h"
#include "backend/tests/seed_game.h"
#include "platform/engine/headless_runner.h"
#include "platform/log/log.h"
#include "platform/net/http/http_types.h"
#include "platform/net/testing/http_stub_server.h"
#include "platform/random/guid.h"
#include "platform/testing/temp_directory.h"
#include "platform/value/value.h"
#include "sdk/core/cloud_game.h"
#include "sdk/core/tovrin_codec.h"
#include "sdk/messaging/connection_sends.h"
#include "sdk/messaging/vant.h"
#include "sdk/scene/cloud_scene.h"
#include "sdk/testing/call_hold_recorder.h"
#include "sdk/testing/engine_pump.h"
#include "sdk/testing/test_sdk.h"
#include "sdk/webapi/api_error.h"
#include "sdk/webapi/cloud_item.h"
#include "sdk/webapi/cloud_system.h"
#include "sdk/webapi/uwww.h"
#include "sdk/webapi/webapi.h"

namespace cloud {
namespace {

using namespace std::chrono_literals;
using platform::Value;
using Clock = std::chrono::steady_clock;

constexpr const char* kGameGuid = "83e6439b-98a2-496e-b699-f08124fb219e";
constexpr const char* kRecordClass = "da54bfe7-b269-4ffe-b410-3455c3a32ec2";
constexpr const char* kSharedScene = "28c0095c-b9a7-4512-a9ae-66ddd237e399";
// A class this suite adds to the shipped seed: its price is not an integer.
constexpr const char* kOddPriceClass = "0e6c1d2a-5b7f-4c3e-9a1d-7f2b8c4d6e10";

nlohmann::json shippedSeed() {
    std::ifstream file(cloudd::testing::shippedSeedFile());
    return nlohmann::json::parse(file, nullptr, true, true);
}

const std::vector<std::uint8_t>& seededCertificate() {
    return cloudd::testing::shippedSeedGame().certificate;
}

// One cloudd for the whole suite, with the shipped seed and one class more.
class Backend {
  public:
    Backend() : process_(dir_.path() / "data", writeSeed()) {}

    std::string domain() const { return "127.0.0.1:" + std::to_string(process_.port()); }
    const std::filesystem::path& caFile() const { return process_.caFile(); }
    void kill() { process_.signalAndWait(SIGKILL, std::chrono::seconds(5)); }

  private:
    std::filesystem::path writeSeed() {
        nlohmann::json seed = shippedSeed();
        // The numbers are texts here: the class test expects type "7" to come back as the integer
        // 7 and price "12.5" to be left out of the record.
        seed["games"][0]["itemClasses"].push_back({{"iguid", kOddPriceClass},
                                                   {"name", "測試價格"},
                                                   {"description", "a price with a fraction"},
                                                   {"type", "7"},
                                                   {"price", "12.5"},
                                                   {"image", "odd.png"},
                                                   {"attributes", {{"甲", "1"}, {"乙", "2@3"}}}});
        const auto path = dir_.path() / "seed.json";
        std::ofstream(path) << seed.dump();
        return path;
    }

    // Must stay declared before process_: members are built in this order and destroyed in
    // reverse, and writeSeed() already writes into this directory while process_ is being
    // constructed.
    platform::testing::TempDirectory dir_;
    cloudd::testing::CloudProcess process_;
};

// Made by the first suite that runs and shared by Services and ItemServices, so accounts
// registered in one test are still there in the next. Tests therefore use user ids of their own.
Backend* backend = nullptr;

class BackendEnvironment final : public ::testing::Environment {
  public:
    void TearDown() override {
        delete backend;
        backend = nullptr;
    }
};
[[maybe_unused]] ::testing::Environment* const environment =
    ::testing::AddGlobalTestEnvironment(new BackendEnvironment);

// One answer of a service call, taken on the game thread.
struct Answer {
    bool arrived = false;
    std::int32_t code = 0;
    Value data;
    platform::Token token;
    bool onGameThread = false;
    Clock::duration after{};  // from the call to the report
};

class Services : public ::testing::Test {
  protected:
    // Inherited by ItemServices, so GoogleTest calls it once for each of the suites; the null
    // check keeps the second call from starting another cloudd.
    static void SetUpTestSuite() {
        if (backend == nullptr) {
            backend = new Backend();
        }
    }

    void SetUp() override {
        sdk_.emplace(runner_.engine(), [](SdkSetup& setup) {
            setup.webApiHost = backend->domain();
            setup.extraCaFile = backend->caFile();
        });
    }

    void TearDown() override {
        // Connections are disposed while the SDK is still up, then released, and the shutdown has
        // to report success. games_ holds what the tests launched, so a test that stops halfway is
        // cleaned up too.
        for (auto& game : games_) {
            game->Dispose();
        }
        games_.clear();
        EXPECT_TRUE(sdk_->shutdown());
    }

    // Registers through the backend directly (no 2.2 s hold), for players the test
    // needs logged in.
    static void registerDirectly(const std::string& userid, const std::string& password) {
        const std::string code =
            _TovrinCodec_::FormalFormatGamecode(kGameGuid, seededCertificate());
        // The password is percent-encoded but the user id goes into the query as it is, so pass
        // user ids made of plain letters and digits.
        const auto reply = cloudd::testing::httpsRequest(
            "https://" + backend->domain() + "/gameservice/004-playerregister?gguid=" + kGameGuid +
                "&gamecode=" + code + "&userid=" + userid +
                "&password=" + platform::net::http::percentEncode(password) + "&email=",
            backend->caFile());
        ASSERT_NE(reply.body.find("response=\"OK\""), std::string::npos) << reply.body;
    }

    std::shared_ptr<CloudGame> launch(const std::string& userid, const std::string& password) {
        auto game = std::make_shared<CloudGame>(userid, password, kGameGuid, seededCertificate());
        // Stored before the launch so that TearDown() disposes it whatever happens next. The
        // result is not awaited: completionCode() reads -1 until the login has ended, and the
        // caller has to pump the engine for that.
        games_.push_back(game);
        game->KelmLaunch();
        return game;
    }

    std::shared_ptr<CloudGame> loggedIn(const std::string& userid,
                                        const std::string& password = "Passw0rd") {
        registerDirectly(userid, password);
        auto game = launch(userid, password);
        // EXPECT rather than ASSERT, since ASSERT macros do not compile in a function that returns
        // a value. A failed login still yields a connection, so a test that depends on it checks
        // completionCode() itself.
        EXPECT_TRUE(pumpUntil([&] { return game->completionCode() != -1; }, 15s));
        EXPECT_EQ(game->completionCode(), 0);
        return game;
    }

    bool pumpUntil(const std::function<bool()>& condition, std::chrono::milliseconds limit = 10s) {
        return testing::pumpUntil(runner_, condition, limit);
    }

    // A callback of each kind that records into `answer`.
    OnCallCompletion recorder(Answer& answer) {
        // The recorder is built as an argument of the service call, so clock and thread id are
        // taken just before the call starts and on the calling thread. Build it on the game
        // thread, and keep `answer` alive until the callback has run, as it is held by reference.
        const auto start = Clock::now();
        const auto gameThread = std::this_thread::get_id();
        return [&answer, start, gameThread](std::int32_t code, platform::Token token) {
            answer = {true,
                      code,
                      Value(),
                      std::move(token),
                      std::this_thread::get_id() == gameThread,
                      Clock::now() - start};
        };
    }
    OnCallCompletionWithData dataRecorder(Answer& answer) {
        const auto start = Clock::now();
        const auto gameThread = std::this_thread::get_id();
        return
            [&answer, start, gameThread](std::int32_t code, std::any data, platform::Token token) {
                // The pointer form of any_cast gives null instead of throwing on another type. The
                // marker text then makes the test's comparison fail rather than the callback.
                const auto* value = std::any_cast<Value>(&data);
                answer = {true,
                          code,
                          value ? *value : Value("<not a Value>"),
                          std::move(token),
                          std::this_thread::get_id() == gameThread,
                          Clock::now() - start};
            };
    }
    bool await(const std::vector<const Answer*>& answers, std::chrono::milliseconds limit = 15s) {
        return pumpUntil(
            [&] {
                return std::all_of(answers.begin(), answers.end(),
                                   [](const Answer* a) { return a->arrived; });
            },
            limit);
    }

    // Declared before sdk_, which is built on this runner's engine and so has to be destroyed
    // first.
    platform::engine::HeadlessRunner runner_;
    std::optional<testing::TestSdk> sdk_;
    std::vector<std::shared_ptr<CloudGame>> games_;
};

// ---- accounts ----

// No captured log line holds any of `secrets`.
void expectNoSecretLogged(const platform::log::ScopedCapture& capture,
                          const std::vector<std::string>& secrets) {
    // A plain substring search over the message texts. A secret must not be empty: find() would
    // return 0 for it and fail every captured line.
    for (const auto& line : capture->lines()) {
        for (const std::string& secret : secrets) {
            EXPECT_EQ(line.message.find(secret), std::string::npos) << "logged: " << line.message;
        }
    }
}

TEST_F(Services, AccountCallsReportTheirCodesNoSoonerThanTheHeldMinimum) {
    platform::log::ScopedCapture capture;
    const testing::CallHoldRecorder holdRecorder;
    const auto cert = seededCertificate();

    // First round, side by side: a new account, a user id too short, a quick account.
    Answer fresh, tooShort, quick;
    // The three calls run together so that their holds overlap: the round can take about 2200 ms
    // instead of three times that, 6600 ms. The tokens differ in kind, a string, none and an int,
    // to show that they come back as given.
    CloudSystem::ApplyNewUser(kGameGuid, cert, "Newcomer01", "Sesame42", "new@example.org",
                              recorder(fresh), std::string("t-fresh"));
    CloudSystem::ApplyNewUser(kGameGuid, cert, "ab", "Sesame42", "", recorder(tooShort));
    CloudSystem::ApplyNewUser(kGameGuid, cert, dataRecorder(quick), 7);
    ASSERT_TRUE(await({&fresh, &tooShort, &quick}));
    EXPECT_EQ(fresh.code, 0) << _APIERR_::instance().Message();
    EXPECT_EQ(std::any_cast<std::string>(fresh.token), "t-fresh");
    EXPECT_EQ(tooShort.code, 4003);
    ASSERT_EQ(quick.code, 0);
    EXPECT_EQ(std::any_cast<int>(quick.token), 7);
    ASSERT_TRUE(quick.data.isTable());
    EXPECT_EQ(quick.data.table().keys(), (std::vector<std::string>{"userid", "passwd"}));
    const std::string quickUser = quick.data["userid"].string();
    const std::string quickPassword = quick.data["passwd"].string();
    EXPECT_EQ(quickUser.rfind("guest", 0), 0u) << quickUser;
    for (const Answer* a : {&fresh, &tooShort, &quick}) {
        EXPECT_TRUE(a->onGameThread);
        // cloudd answers in milliseconds: each report is held to 2200 ms after its
        // web call began, which is after the call was made.
        EXPECT_GE(a->after, 2200ms);
    }
    {
        // Read before the second round starts, so the count covers just the three calls above, the
        // refused one included.
        const auto holds = holdRecorder.holds();
        ASSERT_EQ(holds.size(), 3u);
        // Each was held (how long depends on how quickly this machine made the first
        // TLS connections).
        for (auto hold : holds) {
            EXPECT_GT(hold, 0ms);
        }
    }

    // Second round: the quick account logs in and upgrades; the same user id again is
    // taken; an ordinary account cannot upgrade.
    auto guest = launch(quickUser, quickPassword);
    // Registered as Newcomer01 and logged in as newcomer01: the case of a user id does not matter
    // here. The same spelling is used below to provoke 4002, the answer for a user id that is
    // taken.
    auto plain = launch("newcomer01", "Sesame42");
    ASSERT_TRUE(pumpUntil(
        [&] { return guest->completionCode() != -1 && plain->completionCode() != -1; }, 15s));
    ASSERT_EQ(guest->completionCode(), 0);
    ASSERT_EQ(plain->completionCode(), 0);
    Answer upgraded, taken, notQuick;
    CloudSystem::UpgradeUser(guest, "Upgraded01", "Sesame43", "up@example.org", recorder(upgraded));
    CloudSystem::ApplyNewUser(kGameGuid, cert, "newcomer01", "Sesame42", "", recorder(taken));
    CloudSystem::UpgradeUser(plain, "Upgraded02", "Sesame43", "up2@example.org",
                             recorder(notQuick));
    ASSERT_TRUE(await({&upgraded, &taken, &notQuick}));
    EXPECT_EQ(upgraded.code, 0) << _APIERR_::instance().Message();
    auto guestVant = std::dynamic_pointer_cast<_Vant_>(guest->vant());
    ASSERT_NE(guestVant, nullptr);
    EXPECT_EQ(guestVant->status(), 1);
    EXPECT_EQ(taken.code, 4002);
    EXPECT_EQ(notQuick.code, 4010);
    // Refusals are held as long as successes, so 4002 and 4010 have to wait out the same minimum.
    for (const Answer* a : {&upgraded, &taken, &notQuick}) {
        EXPECT_GE(a->after, 2200ms);
    }

    // The upgraded account logs in with its new user id and password.
    auto upgradedGame = launch("upgraded01", "Sesame43");
    ASSERT_TRUE(pumpUntil([&] { return upgradedGame->completionCode() != -1; }, 15s));
    EXPECT_EQ(upgradedGame->completionCode(), 0);
    // The player keeps its identity through the upgrade: the login with the new user id gets the
    // same poid as the guest connection, which has not been disposed.
    EXPECT_EQ(upgradedGame->poid(), guest->poid());
    expectNoSecretLogged(capture, {"Sesame42", "Sesame43", quickPassword, kGameGuid});
}

// A registration answered after more than 2000 ms is reported at once; a quick account
// that fails in direct mode switches the layer to pump mode and is asked once more.
TEST_F(Services, SlowRegistrationIsNotHeldAndAFailedOneRetriesThroughThePump) {
    platform::log::ScopedCapture capture;
    std::atomic<int> quickRequests{0};
    platform::net::testing::HttpStubServer stub(std::nullopt, [&](const platform::net::testing::
                                                                      StubRequest& request) {
        platform::net::testing::StubReply reply;
        // Just two endpoints are pointed at the stub, so a target other than registration is a
        // quick-account request and gets a 500.
        if (request.target.find("004-playerregister") != std::string::npos) {
            // 100 ms past the 2000 ms limit: by the time the reply is in, nothing is left to hold
            // and the recorded hold is 0.
            reply.delay = 2100ms;
            reply.body =
                R"(<vant><server systime="2026-01-02 03:04:05"/><player response="ok"/></vant>)";
        } else {
            ++quickRequests;
            reply.status = 500;
        }
        return reply;
    });
    _webapi_::updateEndpoints([&](EndpointTable& table) {
        table.URLNEWUSER = stub.url("/gameservice/004-playerregister");
        table.URLGETNEWUSER = stub.url("/gameservice/008-requestaccount");
    });
    const testing::CallHoldRecorder holdRecorder;
    const auto cert = seededCertificate();
    // The switch to pump mode can be shown only from direct mode, so the starting state is
    // asserted first.
    ASSERT_FALSE(_UWWW_::instance().uwpHandle());
    Answer slow, failing;
    CloudSystem::ApplyNewUser(kGameGuid, cert, "slowpoke", "Sesame42", "", recorder(slow));
    CloudSystem::ApplyNewUser(kGameGuid, cert, dataRecorder(failing));
    ASSERT_TRUE(await({&slow, &failing}));
    EXPECT_EQ(slow.code, 0);  // "ok" in any case counts
    EXPECT_EQ(failing.code, -1);
    EXPECT_TRUE(failing.data.isAbsent());
    EXPECT_EQ(quickRequests.load(), 2);
    EXPECT_TRUE(_UWWW_::instance().uwpHandle()) << "the retry left the layer in direct mode";
    // The failures were logged without their queries.
    const auto lines = capture->lines();
    EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [](const auto& line) {
        return line.message.find("ApplyNewUser (quick account)") != std::string::npos;
    }));
    // "gamecode=" is part of the query's wording and not a secret itself: its absence shows that
    // the query was cut, whatever the values looked like.
    expectNoSecretLogged(capture, {"Sesame42", kGameGuid, "gamecode="});
    auto holds = holdRecorder.holds();
    ASSERT_EQ(holds.size(), 2u);
    // The calls run side by side, so the order in which their holds are recorded is open; sorting
    // puts the 0 of the slow registration first. There are two holds although the quick account
    // was requested twice: the retry is not held on its own.
    std::sort(holds.begin(), holds.end());
    EXPECT_EQ(holds[0], 0ms);  // the slow registration
    EXPECT_GT(holds[1], 0ms);
    // The table's registration endpoints are restored by the next locate.
}

// ---- items ----

class ItemServices : public Services, public ::testing::WithParamInterface<bool> {};

// Instance records nest an attribute as a table with name, value and stamp, so XP is read from
// attr, XP, value. Class records hold the text directly under attr and do not go through here.
Value attrValue(const Value& record, const std::string& name) {
    return record["attr"][name]["value"];
}

// Each step is awaited before the next, since it builds on what cloudd has stored by then: the id
// from the creation serves the writes, the check of the readback and the deletion.
TEST_P(ItemServices, InstancesAreCreatedWrittenReadBackAndDeleted) {
    const bool pump = GetParam();
    if (pump) {
        ASSERT_TRUE(CloudSystem::KelmEnvironment());
    }
    // Both modes run against the same cloudd. With one shared user id the second run's
    // registration would be refused.
    auto game = loggedIn(pump ? "itempump01" : "itemdirect01");
    ASSERT_EQ(game->completionCode(), 0);

    Answer before;
    CloudItem::GetItemInstance(game, kRecordClass, dataRecorder(before), 1);
    ASSERT_TRUE(await({&before}));
    ASSERT_EQ(before.code, 0) << _APIERR_::instance().Message();
    ASSERT_TRUE(before.data.isList());
    EXPECT_TRUE(before.data.list().empty());
    EXPECT_TRUE(before.onGameThread);

    Answer created;
    CloudItem::NewItemInstance(game, kRecordClass, dataRecorder(created));
    ASSERT_TRUE(await({&created}));
    ASSERT_EQ(created.code, 0) << _APIERR_::instance().Message();
    const std::string id = created.data.string();
    ASSERT_NE(id, "0");

    Answer one, several;
    CloudItem::SetItemInstanceAttribute(game, kRecordClass, id, "胡蘿蔔", "12", recorder(one), 2);
    // Names and values pair up by position. Four names meet three values, so the last name has no
    // partner: it is skipped, the call still reports 0, and the readback must not contain it. The
    // write above may overlap with this one because they touch different attributes.
    CloudItem::SetItemInstanceAttribute(game, kRecordClass, id,
                                        {"拿鐵兌換券", "XP", "Level", "ignored"},
                                        {"1@20@胡蘿蔔咖啡", "350", "4"}, recorder(several));
    ASSERT_TRUE(await({&one, &several}));
    EXPECT_EQ(one.code, 0) << _APIERR_::instance().Message();
    EXPECT_EQ(std::any_cast<int>(one.token), 2);
    EXPECT_EQ(several.code, 0) << _APIERR_::instance().Message();

    Answer after;
    CloudItem::GetItemInstance(game, kRecordClass, dataRecorder(after));
    ASSERT_TRUE(await({&after}));
    ASSERT_EQ(after.code, 0);
    ASSERT_EQ(after.data.list().size(), 1u);
    const Value& record = after.data.list()[0];
    EXPECT_EQ(record["iguid"].string(), kRecordClass);
    EXPECT_EQ(record["id"].string(), id);
    EXPECT_TRUE(record["now"].isString());
    EXPECT_EQ(attrValue(record, "胡蘿蔔"), Value("12"));
    EXPECT_EQ(attrValue(record, "拿鐵兌換券"), Value("1@20@胡蘿蔔咖啡"));
    EXPECT_EQ(attrValue(record, "XP"), Value("350"));
    EXPECT_EQ(attrValue(record, "Level"), Value("4"));
    EXPECT_EQ(attrValue(record, "CurrentStamina"), Value("30"));  // a default, untouched
    EXPECT_FALSE(record["attr"].table().contains("ignored"));
    EXPECT_EQ(record["attr"]["胡蘿蔔"]["name"], Value("胡蘿蔔"));
    EXPECT_TRUE(record["attr"]["胡蘿蔔"]["stamp"].isString());

    Answer deleted;
    CloudItem::DeleteItemInstance(game, kRecordClass, id, recorder(deleted));
    ASSERT_TRUE(await({&deleted}));
    EXPECT_EQ(deleted.code, 0);

    // Gone: the list is empty, and a write with the stale id fails (21), held.
    Answer gone, stale;
    CloudItem::GetItemInstance(game, kRecordClass, dataRecorder(gone));
    CloudItem::SetItemInstanceAttribute(game, kRecordClass, id, "XP", "1", recorder(stale));
    ASSERT_TRUE(await({&gone, &stale}));
    EXPECT_EQ(gone.code, 0);
    EXPECT_TRUE(gone.data.list().empty());
    EXPECT_EQ(stale.code, 21);
    EXPECT_GE(stale.after, 2000ms);
}

INSTANTIATE_TEST_SUITE_P(Modes, ItemServices, ::testing::Values(false, true),
                         [](const auto& mode) { return mode.param ? "pump" : "direct"; });

TEST_F(Services, ItemClassRecordsCarryTheirAttributesAndDropANonIntegerPrice) {
    auto game = loggedIn("classreader01");
    Answer odd, version;
    CloudItem::GetItemClass(game, kOddPriceClass, dataRecorder(odd));
    CloudItem::GetItemClass(game, "4b2a6e5f-3be2-43a9-a73c-a687352c228c", dataRecorder(version));
    ASSERT_TRUE(await({&odd, &version}));
    ASSERT_EQ(odd.code, 0) << _APIERR_::instance().Message();
    ASSERT_EQ(odd.data.list().size(), 1u);
    const Value& record = odd.data.list()[0];
    // The full key list, in order: the fractional price is missing and the other fields are
    // untouched by that.
    EXPECT_EQ(record.table().keys(),
              (std::vector<std::string>{"iguid", "name", "desc", "type", "image", "now", "attr"}));
    EXPECT_EQ(record["name"], Value("測試價格"));
    EXPECT_EQ(record["desc"], Value("a price with a fraction"));
    EXPECT_EQ(record["type"], Value(std::int32_t{7}));
    EXPECT_EQ(record["image"], Value("odd.png"));
    EXPECT_EQ(record["attr"], Value(platform::Table{{"甲", "1"}, {"乙", "2@3"}}));

    ASSERT_EQ(version.code, 0);
    const Value& v = version.data.list().at(0);
    // A price of 0 is a valid integer and stays in the record, so a missing price and a free item
    // can be told apart.
    EXPECT_EQ(v["price"], Value(std::int32_t{0}));
    EXPECT_EQ(v["attr"]["版本"], Value("1"));
    EXPECT_EQ(v["attr"]["遊戲狀態"], Value("正常@"));
}

TEST_F(Services, ItemCallsOnAConnectionWhoseLoginFailedAnswerMinusOneAtOnce) {
    registerDirectly("refused01", "Right123");
    auto game = launch("refused01", "Wrong123");
    ASSERT_TRUE(pumpUntil([&] { return game->completionCode() != -1; }, 15s));
    ASSERT_NE(game->completionCode(), 0);
    // Built without launch(), so it has not been asked to log in; it still goes into games_ for
    // disposal. The pair covers a login that failed and one that was not tried.
    auto never = std::make_shared<CloudGame>("nobody", "x", kGameGuid, std::vector<std::uint8_t>{});
    games_.push_back(never);
    for (const auto& connection : {game, never}) {
        Answer get, cls, made, set, del;
        CloudItem::GetItemInstance(connection, kRecordClass, dataRecorder(get));
        CloudItem::GetItemClass(connection, kRecordClass, dataRecorder(cls));
        CloudItem::NewItemInstance(connection, kRecordClass, dataRecorder(made));
        CloudItem::SetItemInstanceAttribute(connection, kRecordClass, "1", "XP", "1",
                                            recorder(set));
        CloudItem::DeleteItemInstance(connection, kRecordClass, "1", recorder(del));
        // Answered before the calls returned, without a turn of the game loop.
        for (const Answer* a : {&get, &cls, &made, &set, &del}) {
            EXPECT_TRUE(a->arrived);
            EXPECT_EQ(a->code, -1);
            EXPECT_TRUE(a->onGameThread);
        }
        EXPECT_TRUE(get.data.isAbsent());
        EXPECT_TRUE(cls.data.isAbsent());
        // A failed creation reports the integer 0, where the reading calls leave the data absent.
        EXPECT_EQ(made.data, Value(std::int32_t{0}));
    }
}

// ---- scenes ----

struct SceneWatch {
    std::vector<std::int32_t> completions;
    std::vector<std::string> messages;
};

// Attaches both handlers before the scene is launched, so no report or message can be missed. They
// hold `watch` by reference, so declare it before the scene. release() gives up what attach()
// returned, and the handlers stay in place after this function.
std::shared_ptr<CloudScene> watchedScene(const std::shared_ptr<CloudGame>& game,
                                         const std::string& sguid, SceneWatch& watch) {
    auto scene = std::make_shared<CloudScene>(game, sguid);
    scene->onCompletion
        .attach([&watch](std::int32_t code, CloudScene&) { watch.completions.push_back(code); })
        .release();
    scene->onMessageIn
        .attach([&watch](const std::string& msg, std::int32_t, CloudScene&) {
            watch.messages.push_back(msg);
        })
        .release();
    return scene;
}

TEST_F(Services, ASceneEnteredByTwoPlayersCarriesMessagesBetweenThem) {
    auto a = loggedIn("sceneplayer01");
    auto b = loggedIn("sceneplayer02");
    SceneWatch wa, wb;
    auto sa = watchedScene(a, kSharedScene, wa);
    auto sb = watchedScene(b, kSharedScene, wb);
    sa->Send("too early");  // not entered yet: nothing is sent
    sa->Launch();
    sa->Launch();  // only the first launch enters
    sb->Launch();
    ASSERT_TRUE(pumpUntil([&] { return !wa.completions.empty() && !wb.completions.empty(); }));
    ASSERT_EQ(wa.completions, std::vector<std::int32_t>{0}) << _APIERR_::instance().Message();
    ASSERT_EQ(wb.completions, std::vector<std::int32_t>{0});
    EXPECT_NE(sa->sid(), 0u);
    EXPECT_EQ(sa->sid(), sb->sid());
    EXPECT_EQ(sa->completionCode(), 0);

    sa->Send("售完@拿鐵兌換券@胡蘿蔔咖啡");
    ASSERT_TRUE(pumpUntil([&] { return !wb.messages.empty(); }));
    sb->Send("DP@hello");
    ASSERT_TRUE(pumpUntil([&] { return !wa.messages.empty(); }));
    // Time for a late copy, or a player's own message coming back, to arrive before the exact
    // comparisons.
    testing::pumpFor(runner_, 200ms);
    EXPECT_EQ(wb.messages, std::vector<std::string>{"售完@拿鐵兌換券@胡蘿蔔咖啡"});
    EXPECT_EQ(wa.messages, std::vector<std::string>{"DP@hello"});  // not the early one, not its own

    // A second scene of the same GUID on a's connection is refused with 10001.
    SceneWatch again;
    auto second = watchedScene(a, kSharedScene, again);
    second->Launch();
    ASSERT_TRUE(pumpUntil([&] { return !again.completions.empty(); }));
    EXPECT_EQ(again.completions, std::vector<std::int32_t>{10001});
    EXPECT_EQ(second->sidErr(), 10001);
    EXPECT_EQ(second->sid(), 0u);
    // The refused scene sends first. Had its message gone out, b would hold three in place of the
    // two expected: the first one from above and "still works".
    second->Send("from the refused scene");
    sa->Send("still works");
    ASSERT_TRUE(pumpUntil([&] { return wb.messages.size() == 2; }));
    testing::pumpFor(runner_, 200ms);
    EXPECT_EQ(wb.messages.back(), "still works");
    EXPECT_EQ(wb.messages.size(), 2u);
}

// One of two players entering a scene at the same time.
struct EnteringPlayer {
    std::string name;
    std::shared_ptr<CloudGame> game;
    std::shared_ptr<CloudScene> scene;
    bool entered = false;               // as far as its player can tell
    std::vector<std::string> received;  // game thread
    std::vector<std::string> owed;      // sent to it by the other one once it had entered
};

// Both players enter a fresh scene at once, round after round. Each takes its scene as
// entered at the first sign: its completion report or completionCode reading 0. Each
// sends at once, and again as soon as it sees the other one entered. Whatever was sent
// to a player who had entered by then arrives, once.
TEST_F(Services, EverySceneMessageSentToAnEnteredPlayerArrives) {
    EnteringPlayer a, b;
    a.name = "a";
    a.game = loggedIn("sceneplayer05");
    b.name = "b";
    b.game = loggedIn("sceneplayer06");
    constexpr int kRounds = 50;
    for (int round = 0; round < kRounds; ++round) {
        // A new GUID for each round gives an empty scene, so traffic left from the round before
        // cannot satisfy this one; the round number in each text guards against the same.
        const std::string sguid = platform::random::newGuidText();
        for (EnteringPlayer* side : {&a, &b}) {
            side->scene = std::make_shared<CloudScene>(side->game, sguid);
            side->entered = false;
            side->received.clear();
            side->owed.clear();
            side->scene->onMessageIn
                .attach([side](const std::string& msg, std::int32_t, CloudScene&) {
                    side->received.push_back(msg);
                })
                .release();
        }
        // Sends, and notes the text as owed if the receiver counts as entered at that moment.
        // Texts carry round, sender and occasion, for instance "3: a entered", and so differ
        // within a round, which the search for duplicates relies on.
        auto send = [&](EnteringPlayer& from, EnteringPlayer& to, const std::string& what) {
            const std::string text = std::to_string(round) + ": " + from.name + " " + what;
            from.scene->Send(text);
            if (to.entered) {
                to.owed.push_back(text);
            }
        };
        // Runs its body once per player and round. Say a enters first: its "entered" goes out but
        // is not owed, as b is not in yet. When b enters, "b entered" is owed to a, and a's "saw
        // the other enter" is owed to b. So a full round leaves one owed message on each side.
        auto enter = [&](EnteringPlayer& self, EnteringPlayer& other) {
            if (self.entered) {
                return;
            }
            // Set before the sends: the second one checks this flag as the receiver's, and would
            // not be noted as owed if it were still false.
            self.entered = true;
            send(self, other, "entered");
            if (other.entered) {
                send(other, self, "saw the other enter");
            }
        };
        std::vector<std::int32_t> codes;
        for (auto [self, other] : {std::pair{&a, &b}, std::pair{&b, &a}}) {
            // self and other are copied into the handler because these loop variables end with the
            // pass, while the rest is taken by reference from the round.
            self->scene->onCompletion
                .attach([&, self, other](std::int32_t code, CloudScene&) {
                    codes.push_back(code);
                    if (code == 0) {
                        enter(*self, *other);
                    }
                })
                .release();
        }
        a.scene->Launch();
        b.scene->Launch();
        // The condition does work of its own: at each check it looks for completionCode() 0 and
        // enters the player at once, without waiting for the report. Whichever sign comes first
        // wins and enter() ignores the other. The wait still lasts until both reports are in.
        ASSERT_TRUE(pumpUntil([&] {
            for (auto [self, other] : {std::pair{&a, &b}, std::pair{&b, &a}}) {
                if (self->scene->completionCode() == 0) {
                    enter(*self, *other);
                }
            }
            return codes.size() == 2;
        })) << "round "
            << round;
        ASSERT_EQ(codes, (std::vector<std::int32_t>{0, 0})) << "round " << round;
        // Looks for the owed texts among the received ones and not for equality, since messages
        // that were not owed may have arrived too.
        auto hasAllOwed = [](const EnteringPlayer& p) {
            return std::all_of(p.owed.begin(), p.owed.end(), [&](const std::string& m) {
                return std::find(p.received.begin(), p.received.end(), m) != p.received.end();
            });
        };
        // Kept for later instead of asserted here, so that a lost message does not hide the check
        // for duplicates.
        const bool arrived = pumpUntil([&] { return hasAllOwed(a) && hasAllOwed(b); }, 3s);
        for (const EnteringPlayer* side : {&a, &b}) {
            std::vector<std::string> unique = side->received;
            std::sort(unique.begin(), unique.end());
            EXPECT_EQ(std::adjacent_find(unique.begin(), unique.end()), unique.end())
                << "round " << round << ": " << side->name << " got a message twice";
        }
        ASSERT_TRUE(arrived) << "round " << round << ": a got " << a.received.size() << " of "
                             << a.owed.size() << " owed, b got " << b.received.size() << " of "
                             << b.owed.size();
    }
}

TEST_F(Services, AnUnknownSceneErrorAndARefusedSubscriptionAreReported) {
    auto a = loggedIn("sceneplayer03");
    auto b = loggedIn("sceneplayer04");
    // The creation call answers with a channel a may not join: b's private channel.
    const std::uint32_t foreign = b->poid();
    platform::net::testing::HttpStubServer stub(
        std::nullopt, [&](const platform::net::testing::StubRequest& request) {
            platform::net::testing::StubReply reply;
            // The GUID in the query selects the reply: the one ending in 7 gets an error element,
            // and a request for another scene gets b's poid as its sid. So the web call itself
            // succeeds for kSharedScene and the refusal comes later, from the subscription.
            if (request.target.find("sguid=00000000-0000-0000-0000-000000000007") !=
                std::string::npos) {
                reply.body = R"(<vant><err no="7"/></vant>)";
            } else {
                reply.body = "<vant><scene sid=\"" + std::to_string(foreign) + "\"/></vant>";
            }
            return reply;
        });
    // Done after both logins, which therefore ran against cloudd; the stub takes over the creation
    // of scenes and nothing else.
    _webapi_::updateEndpoints([&](EndpointTable& table) {
        table.URLCREATEANDENTERSCENE = stub.url("/gameservice/011-createandenterscene");
    });
    SceneWatch refused, erred;
    auto scene = watchedScene(a, kSharedScene, refused);
    auto other = watchedScene(a, "00000000-0000-0000-0000-000000000007", erred);
    scene->Launch();
    other->Launch();
    ASSERT_TRUE(
        pumpUntil([&] { return !refused.completions.empty() && !erred.completions.empty(); }));
    // The two failures are reported differently: a refused subscription gives the fixed code
    // 99999, an err element gives its own number, here 7.
    EXPECT_EQ(refused.completions, std::vector<std::int32_t>{99999});
    EXPECT_EQ(erred.completions, std::vector<std::int32_t>{7});
    EXPECT_EQ(other->sidErr(), 7);
    EXPECT_EQ(other->sid(), 0u);
    const auto vant = std::dynamic_pointer_cast<_Vant_>(a->vant());
    ASSERT_TRUE(vant);
    EXPECT_FALSE(vant->regChannelList.TFind(foreign));
    EXPECT_FALSE(vant->regWaitFeedbackList.TFind(foreign));
    // Nothing the refused scene sends goes out to b.
    std::vector<std::string> bPrivate;
    // b listens on its private channel, whose number the refused scene was given as its sid; a
    // message that slipped out would end up here.
    b->onPrivateMessageIn
        .attach([&](const std::string& msg, std::int32_t, CloudGame&) { bPrivate.push_back(msg); })
        .release();
    scene->Send("must not arrive");
    // Nothing arriving cannot be waited for as a condition, so the engine is pumped for a fixed
    // time before the list is checked.
    testing::pumpFor(runner_, 300ms);
    EXPECT_TRUE(bPrivate.empty());
}

}  // namespace
}  // namespace cloud
