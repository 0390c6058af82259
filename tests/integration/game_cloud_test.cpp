// The game's cloud side against a real cloudd on loopback: the game's own scenes on a
// headless engine, the SDK started through its entry point, a player's taps and typing
// through the UI. Registration texts, the first login (checked in the backend with
// cloudctl), guest accounts, a login failure, version and maintenance notices from a seed
// variant, a cut connection (905) and its reconnection, logout and another player's
// login, a failed load, no network. Each screen a player meets is saved as a picture in
// the build's screenshots folder. (The automatic login after a restart of the program:
// beaver_cloud_test.cpp.)

#include <gtest/gtest.h>

#include <fstream>
#include <nlohmann/json.hpp>

#include "apps/beaver/beaver_world.h"
#include "backend/tests/built_files.h"
#include "game/cloud/dunvel.h"
#include "game/cloud/game_cloud_setup.h"
#include "game/cloud/merchant_redemption.h"
#include "game/prizes/data_base.h"
#include "game/prizes/prize_item.h"
#include "game/progression/game_manager.h"
#include "platform/engine/headless_runner.h"
#include "platform/engine/sdl/sdl_frontend.h"
#include "platform/engine/ui/input_field.h"
#include "platform/engine/ui/text.h"
#include "platform/engine/ui/ui_driver.h"
#include "platform/prefs/preferences.h"
#include "platform/prefs/tests/temporary_data_directory.h"
#include "platform/reachability/reachability.h"
#include "platform/secret/secret_store.h"
#include "sdk/sdk.h"
#include "sdk/testing/engine_pump.h"
#include "sdk/testing/test_sdk.h"
#include "tests/integration/child_process.h"
#include "tests/integration/cloud_fixture.h"
#include "tests/integration/sdk_for_cloud.h"
#include "tests/integration/sdk_player.h"
#include "tests/integration/tcp_proxy.h"

namespace integration {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using nlohmann::json;

const fs::path kAssets = BEAVER_ASSETS;
const fs::path kScreenshots = GAME_SCREENSHOTS_DIR;
// An upper bound, not a delay: waitFor returns as soon as its condition holds, so a generous limit
// costs time only when a test is about to fail.
constexpr auto kLoginLimit = 20s;

// Both prefixes end in a slash, so a field or button name can be appended directly: kForm +
// "Account".
const std::string kForm = "Dunvel/UI/登入panel/Form/";
const std::string kRegister = "Dunvel/UI/註冊panel/Form/";

// The web API calls of the game, counted by call and item class on their way to the SDK.
class CountingServices final : public game::CloudServices {
  public:
    // Both SetItemInstanceAttribute overloads share the "Set" key. Deletions, account calls and
    // SelectServer are passed on uncounted. Reading a key with operator[] yields 0 if that call
    // was not made.
    std::map<std::string, int> calls;  // "Get <iguid>", "Class <iguid>", ...

    void GetItemInstance(const Connection& g, const std::string& iguid,
                         cloud::OnCallCompletionWithData cb, platform::Token t) override {
        // Counted when the call is issued, before the SDK answers, so failed and unfinished calls
        // are included.
        ++calls["Get " + iguid];
        sdk_->GetItemInstance(g, iguid, std::move(cb), std::move(t));
    }
    void GetItemClass(const Connection& g, const std::string& iguid,
                      cloud::OnCallCompletionWithData cb, platform::Token t) override {
        ++calls["Class " + iguid];
        sdk_->GetItemClass(g, iguid, std::move(cb), std::move(t));
    }
    void NewItemInstance(const Connection& g, const std::string& iguid,
                         cloud::OnCallCompletionWithData cb, platform::Token t) override {
        ++calls["New " + iguid];
        sdk_->NewItemInstance(g, iguid, std::move(cb), std::move(t));
    }
    void SetItemInstanceAttribute(const Connection& g, const std::string& iguid,
                                  const std::string& id, const std::string& name,
                                  const std::string& value, cloud::OnCallCompletion cb,
                                  platform::Token t) override {
        ++calls["Set " + iguid];
        sdk_->SetItemInstanceAttribute(g, iguid, id, name, value, std::move(cb), std::move(t));
    }
    void SetItemInstanceAttribute(const Connection& g, const std::string& iguid,
                                  const std::string& id, const Names& names, const Names& values,
                                  cloud::OnCallCompletion cb, platform::Token t) override {
        ++calls["Set " + iguid];
        sdk_->SetItemInstanceAttribute(g, iguid, id, names, values, std::move(cb), std::move(t));
    }
    void DeleteItemInstance(const Connection& g, const std::string& iguid, const std::string& id,
                            cloud::OnCallCompletion cb, platform::Token t) override {
        sdk_->DeleteItemInstance(g, iguid, id, std::move(cb), std::move(t));
    }
    void SelectServer(const std::string& host, bool https) override {
        sdk_->SelectServer(host, https);
    }
    void ApplyNewUser(const std::string& gguid, const std::vector<std::uint8_t>& cert,
                      cloud::OnCallCompletionWithData cb, platform::Token t) override {
        sdk_->ApplyNewUser(gguid, cert, std::move(cb), std::move(t));
    }
    void ApplyNewUser(const std::string& gguid, const std::vector<std::uint8_t>& cert,
                      const std::string& userid, const std::string& passwd,
                      const std::string& email, cloud::OnCallCompletion cb,
                      platform::Token t) override {
        sdk_->ApplyNewUser(gguid, cert, userid, passwd, email, std::move(cb), std::move(t));
    }
    void UpgradeUser(const Connection& g, const std::string& userid, const std::string& passwd,
                     const std::string& email, cloud::OnCallCompletion cb,
                     platform::Token t) override {
        sdk_->UpgradeUser(g, userid, passwd, email, std::move(cb), std::move(t));
    }

  private:
    // The real services. Callbacks and tokens are moved through to it, so the game's calls reach
    // cloudd as they would without the counter.
    std::unique_ptr<game::CloudServices> sdk_ = game::makeSdkCloudServices();
};

// One device: the game's scenes on a headless engine with the SDK started for cloudd.
class Device {
  public:
    // The SDK is started in the initializer list, then the parts are installed, then the world is
    // built. Dunvel starts in the step at the end, so the settings and services have to be in
    // place before it.
    Device(const CloudProcess& cloud, game::GameSettings settings)
        : sdk_(runner.engine(), sdkFor(cloud)) {
        auto services = std::make_unique<CountingServices>();
        // Taken before the move below, after which `services` is empty and the installed parts own
        // the object.
        counts = services.get();
        game::GameCloudSetup::Parts parts;
        parts.settings = std::move(settings);
        parts.services = std::move(services);
        game::GameCloudSetup::install(runner.engine(), std::move(parts));
        world_ = std::make_unique<beaver::BeaverWorld>(runner.engine(), kAssets);
        runner.step();  // scene 0 builds; Dunvel starts
    }
    // The body runs while the engine, world and SDK members still exist. The step is needed for
    // the quit notice to be handled before shutdown() is asked whether the SDK ended properly.
    ~Device() {
        runner.engine().requestQuit();  // the quit notice disposes the connections
        runner.step();
        EXPECT_TRUE(sdk_.shutdown());
    }

    // Valid once the constructor's step has started Dunvel, because the static instance is
    // dereferenced without a check.
    game::Dunvel& dunvel() const { return *game::Dunvel::instance; }
    bool shown(const std::string& path) const { return driver.require(path).activeInHierarchy(); }
    // An input field takes precedence over a plain text. The path "Password" therefore gives the
    // characters typed, while its child "Password/Text" gives the drawn text, such as "********".
    std::string textOf(const std::string& path) const {
        platform::engine::GameObject& object = driver.require(path);
        if (const auto* field = object.getComponent<platform::engine::ui::InputField>()) {
            return field->text();
        }
        return object.getComponent<platform::engine::ui::Text>()->plainText();
    }
    // Empties the field first, so that text from an earlier attempt does not mix with the new
    // text. A failed ASSERT here leaves this helper only; the calling test runs on.
    void setField(const std::string& path, const std::string& text) {
        driver.require(path).getComponent<platform::engine::ui::InputField>()->setText("");
        ASSERT_TRUE(driver.type(path, text)) << path;
    }
    // Pumps this device's engine until the condition holds, and returns false if the limit passes
    // first. Other players in the same process are waited for through it as well.
    bool waitFor(const std::function<bool()>& condition,
                 std::chrono::milliseconds limit = kLoginLimit) {
        return cloud::testing::pumpUntil(runner, condition, limit);
    }
    // A hidden login panel is not enough: the busy overlay must be gone too, and the connection
    // must exist and have completed with code 0. `tg` is tested before it is dereferenced, since
    // there is none before a login.
    bool loggedIn() const {
        return !shown("Dunvel/UI/登入panel") && !dunvel().busy() && dunvel().tg &&
               dunvel().tg->completionCode() == 0;
    }
    // Types the account into the form and taps 登入; waits for the whole login.
    void logIn(const std::string& user, const std::string& password) {
        setField(kForm + "Account", user);
        setField(kForm + "Password", password);
        ASSERT_NE(driver.click(kForm + "LoginButton"), nullptr);
        ASSERT_TRUE(waitFor([&] { return loggedIn(); })) << user;
    }
    // Creates the folder if needed. A picture that cannot be written fails the test without ending
    // it.
    void screenshot(const std::string& name) {
        fs::create_directories(kScreenshots);
        EXPECT_TRUE(platform::engine::sdl::renderToPng(
            runner.engine(), (kScreenshots / name).string(), world_->windowOptions()))
            << name;
    }

    // Declared first because the driver and the SDK are constructed from it. Members are destroyed
    // in reverse order, so the engine outlives everything that refers to it.
    platform::engine::HeadlessRunner runner;
    platform::engine::ui::UiDriver driver{runner};
    // Not owned: it points into the services handed to the game's setup.
    CountingServices* counts = nullptr;

  private:
    cloud::testing::TestSdk sdk_;
    std::unique_ptr<beaver::BeaverWorld> world_;
};

// Gives each test empty preferences and an empty secret store, so that no remembered account logs
// in unless the test puts one there. The device it starts lives until TearDown.
class GameCloud : public CloudFixture {
  protected:
    void SetUp() override {
        CloudFixture::SetUp();
        // Comes before the clearing below, so that deleteAll, save and eraseAll work on the
        // temporary directory and not on the data of whoever runs the tests.
        platform::testing::useTemporaryDataDirectory();
        platform::Preferences::instance().deleteAll();
        platform::Preferences::instance().save();
        platform::SecretStore::instance().eraseAll();
    }
    void TearDown() override {
        // The device goes first: its destructor still disposes connections and shuts the SDK down,
        // which should happen before the base fixture cleans up.
        device_.reset();
        CloudFixture::TearDown();
    }

    // The shipped settings, aimed at this test's cloudd.
    game::GameSettings settings() const {
        // Loaded afresh on each call, with only the host replaced. A test can therefore call
        // settings() again for the same class ids that the running game uses, apart from those its
        // own `adjust` changed.
        game::GameSettings s = game::loadGameSettings(kAssets / "settings/dev.json");
        s.webApiHost = "127.0.0.1:" + std::to_string(cloud_->port());
        return s;
    }
    Device& startGame(const std::function<void(game::GameSettings&)>& adjust = {}) {
        game::GameSettings s = settings();
        // An empty std::function is skipped. Otherwise the change is made after the host is set
        // and before the device exists, so the game starts with it.
        if (adjust) {
            adjust(s);
        }
        device_ = std::make_unique<Device>(*cloud_, std::move(s));
        return *device_;
    }
    void account(const std::string& user, const std::string& password) {
        watch(password);
        registerAccount(user, password);
    }

    // The player's instances of class `iguid` as cloudctl reads them from the backend.
    json itemsInTheBackend(const std::string& user, const std::string& password,
                           const std::string& iguid) {
        const fs::path certFile = dir_.path() / "game.cert";
        // The temporary stream closes at the end of this statement, so the certificate is
        // completely written before the child process reads it.
        std::ofstream(certFile) << shippedSeedGame().certificateHex << "\n";
        cloudctl::testing::ChildProcess cloudctl(
            {CLOUDCTL_BINARY, "--host", "127.0.0.1:" + std::to_string(cloud_->port()), "--ca-file",
             cloud_->caFile().string(), "--gguid", shippedSeedGame().gguid, "--cert-file",
             certFile.string(), "session", "--user", user, "--password", password});
        json result;
        // The item request is sent once, after the first completion event. Later completion events
        // do not send it again.
        bool asked = false;
        // The 15 seconds apply to each line, not to the loop as a whole. The loop also ends when
        // no further line comes.
        while (const auto line = cloudctl.readLine(15s)) {
            const json parsed = json::parse(*line, nullptr, false);
            if (!asked && parsed.value("event", "") == "completion") {
                EXPECT_EQ(parsed.value("code", -1), 0) << *line;
                cloudctl.writeLine("item-get " + iguid);
                asked = true;
            } else if (parsed.value("action", "") == "item-get") {
                result = parsed;
                break;
            }
        }
        // Ends the session in order and checks the exit code, so the child is gone before a test
        // asks for another class or goes on.
        cloudctl.writeLine("quit");
        cloudctl.closeInput();
        EXPECT_EQ(cloudctl.waitExit(10s), 0);
        return result;
    }
    // The attribute values of the first instance in a cloudctl item-get line.
    static std::map<std::string, std::string> attributesOf(const json& items) {
        std::map<std::string, std::string> values;
        // value() returns a copy, which the const reference keeps alive to the end of the
        // function. A reply without "data" counts as an empty list and gives an empty map.
        const json& data = items.value("data", json::array());
        if (data.empty()) {
            return values;
        }
        // Kept in a named variable because items() in the loop refers to the object it is called
        // on.
        const json attributes = data.at(0).value("attr", json::object());
        for (const auto& [name, entry] : attributes.items()) {
            // Each attribute is an object whose text is under "value": {"Level": {"value": "1"}}
            // becomes Level -> "1".
            values[name] = entry.value("value", "");
        }
        return values;
    }

    std::unique_ptr<Device> device_;
};

// Goes through two refusals, a success and a refused second use of an e-mail address in one run of
// the game. The expected texts are compared whole, so a general failure message would not pass.
TEST_F(GameCloud, ARegistrationShowsTheReasonTheBackendGave) {
    Device& d = startGame();
    d.screenshot("login-form.png");
    ASSERT_NE(d.driver.click(kForm + "RegisterButton"), nullptr);
    ASSERT_TRUE(d.shown("Dunvel/UI/註冊panel"));
    EXPECT_FALSE(d.shown("Dunvel/UI/登入panel"));
    d.screenshot("register-form.png");
    watch("Sesame42");

    struct Case {
        const char* user;
        const char* password;
        const char* mail;
        const char* reason;
    };
    // "ab" is refused for its length, and "has space" for the blank in the password. The other
    // fields are acceptable, so each case has a single reason.
    const Case failures[] = {
        {"ab", "Sesame42", "", "賬號長度太短"},
        {"dave04", "has space", "", "密碼存在非法字符"},
    };
    for (const Case& c : failures) {
        d.setField(kRegister + "Account", c.user);
        d.setField(kRegister + "Password", c.password);
        d.setField(kRegister + "Mail", c.mail);
        ASSERT_NE(d.driver.click(kRegister + "SubmitButton"), nullptr);
        // Checked straight after the tap, without a step between, so the overlay has to be up
        // before any answer can arrive.
        EXPECT_TRUE(d.dunvel().busy());
        ASSERT_TRUE(d.waitFor([&] { return d.shown("Dunvel/UI/註冊失敗panel"); })) << c.user;
        EXPECT_EQ(d.textOf("Dunvel/UI/註冊失敗panel/Box/Message"), c.reason);
        EXPECT_FALSE(d.dunvel().busy());
        if (std::string(c.user) == "ab") {
            d.screenshot("register-failed.png");
        }
        d.driver.click("Dunvel/UI/註冊失敗panel/Box/OkButton");
        // The next round types into the registration form without opening it again, so closing the
        // notice has to leave that form usable.
        EXPECT_FALSE(d.shown("Dunvel/UI/註冊失敗panel"));
    }

    d.setField(kRegister + "Account", "dave04");
    d.setField(kRegister + "Password", "Sesame42");
    d.setField(kRegister + "Mail", "dave@example.org");
    d.driver.click(kRegister + "SubmitButton");
    ASSERT_TRUE(d.waitFor([&] { return d.shown("Dunvel/UI/註冊成功panel"); }));
    d.screenshot("register-succeeded.png");
    // A successful registration goes back to the login form with the new account filled in. The
    // field keeps the real password while its text shows one star per character, eight for
    // "Sesame42".
    EXPECT_TRUE(d.shown("Dunvel/UI/登入panel"));
    EXPECT_EQ(d.textOf(kForm + "Account"), "dave04");
    EXPECT_EQ(d.textOf(kForm + "Password"), "Sesame42");
    EXPECT_EQ(d.textOf(kForm + "Password/Text"), "********");
    EXPECT_FALSE(d.dunvel().tg) << "no login follows by itself";
    d.driver.click("Dunvel/UI/註冊成功panel/Box/OkButton");

    // The same e-mail address for another account.
    d.driver.click(kForm + "RegisterButton");
    d.setField(kRegister + "Account", "erin05");
    d.setField(kRegister + "Password", "Sesame42");
    d.setField(kRegister + "Mail", "dave@example.org");
    d.driver.click(kRegister + "SubmitButton");
    ASSERT_TRUE(d.waitFor([&] { return d.shown("Dunvel/UI/註冊失敗panel"); }));
    EXPECT_EQ(d.textOf("Dunvel/UI/註冊失敗panel/Box/Message"), "信箱已經使用完畢");
}

// Covers a wrong password, the first login of an account without any items, the comparison with
// the backend, and the home scene that shows the loaded values.
TEST_F(GameCloud, AFirstLoginCreatesTheRecordAndTheInventoryAndClearsTheTutorialFlags) {
    account("frank06", "Pumpkin9");
    // Set to 1 beforehand so that the 0 expected later must have been written by the login. The
    // default of -1 in those checks tells a missing key from a cleared one.
    platform::Preferences::instance().setInt("抽獎教學", 1);
    platform::Preferences::instance().setInt("戰鬥教學", 1);
    Device& d = startGame();

    // A wrong password first.
    d.setField(kForm + "Account", "frank06");
    d.setField(kForm + "Password", "Pumpkin8");
    d.driver.click(kForm + "LoginButton");
    EXPECT_TRUE(d.dunvel().busy());
    d.screenshot("busy.png");
    ASSERT_TRUE(d.waitFor([&] { return d.shown("Dunvel/UI/LoginFailedPanel"); }));
    EXPECT_FALSE(d.dunvel().busy());
    d.screenshot("login-failed.png");
    d.driver.click("Dunvel/UI/LoginFailedPanel/Box/OkButton");

    d.logIn("frank06", "Pumpkin9");
    const game::GameSettings s = settings();
    // Exactly one creation of each class: the wrong password before must not have created
    // anything, and the successful login must not create twice.
    EXPECT_EQ(d.counts->calls["New " + s.item_iguid], 1);
    EXPECT_EQ(d.counts->calls["New " + s.prize_iguid], 1);
    EXPECT_EQ(game::GameManager::instance->胡蘿蔔, 100);
    EXPECT_EQ(game::GameManager::instance->CurrentStamina, 30);
    EXPECT_EQ(game::DataBase::instance->獎品庫.size(), 5u);
    EXPECT_TRUE(d.dunvel().可以接收DP資料);
    EXPECT_EQ(platform::Preferences::instance().getInt("抽獎教學", -1), 0);
    EXPECT_EQ(platform::Preferences::instance().getInt("戰鬥教學", -1), 0);
    EXPECT_EQ(platform::Preferences::instance().getString("帳號"), "frank06");

    // The starting values seen in memory above must also be in the backend, where attributes are
    // stored as strings.
    const auto record = attributesOf(itemsInTheBackend("frank06", "Pumpkin9", s.item_iguid));
    EXPECT_EQ(record.at("Level"), "1");
    EXPECT_EQ(record.at("胡蘿蔔"), "100");
    EXPECT_EQ(record.at("CurrentStamina"), "30");
    EXPECT_EQ(record.at("海狸戰士"), "1");
    const auto prizes = attributesOf(itemsInTheBackend("frank06", "Pumpkin9", s.prize_iguid));
    EXPECT_EQ(prizes.size(), 5u);
    // The parts are separated by @. The first is the quantity, here 0 because nothing has been won
    // yet; the lottery test below raises it.
    EXPECT_EQ(prizes.at("書籤"), "0@30@河岸書店");

    // Home shows the cloud's values and the account.
    d.driver.click("Canvas/StartButton");
    ASSERT_TRUE(d.waitFor([&] { return d.runner.engine().activeScene().buildIndex == 1; }, 5s));
    d.runner.runFor(0.2);
    EXPECT_EQ(d.textOf("Canvas/TopBar/Carrots/Value"), "100");
    EXPECT_EQ(d.textOf("Canvas/Account/Name"), "frank06");
    d.screenshot("home.png");
}

TEST_F(GameCloud, AGuestAccountFillsTheFormAndLogsInWhenThePlayerTapsLogin) {
    Device& d = startGame();
    d.driver.click(kForm + "GuestButton");
    // The account name is not known in advance, so a filled field is the sign that the guest
    // account has arrived.
    ASSERT_TRUE(d.waitFor([&] { return !d.textOf(kForm + "Account").empty(); }));
    const std::string guest = d.textOf(kForm + "Account");
    watch(d.textOf(kForm + "Password"));
    EXPECT_EQ(guest.rfind("guest", 0), 0u) << guest;
    // The password has twelve characters, seen here through its mask of twelve stars.
    EXPECT_EQ(d.textOf(kForm + "Password/Text"), std::string(12, '*'));
    EXPECT_FALSE(d.dunvel().tg) << "filling the form logs nobody in";
    EXPECT_FALSE(d.dunvel().busy());

    d.driver.click(kForm + "LoginButton");
    ASSERT_TRUE(d.waitFor([&] { return d.loggedIn(); }));
    EXPECT_EQ(d.dunvel().帳號, guest);
}

TEST_F(GameCloud, VersionAndMaintenanceNoticesComeFromTheVersionClass) {
    // A copy of the shipped seed with another version and the game under maintenance.
    std::ifstream in(cloudd::testing::shippedSeedFile());
    json seed = json::parse(in);
    for (auto& itemClass : seed["games"][0]["itemClasses"]) {
        if (itemClass["name"] == "版本") {
            // The state and the announced end are separated by @. "維修中@2026-01-01 08:00" must
            // appear in the notice as "遊戲維護中預計至2026-01-01 08:00".
            itemClass["attributes"] = {{"版本", "1.1"}, {"遊戲狀態", "維修中@2026-01-01 08:00"}};
        }
    }
    // The seed file is chosen and written before startCloud. The account is registered after it,
    // so that it exists in the backend the game will talk to.
    seedFile_ = dir_.path() / "maintenance.json";
    std::ofstream(seedFile_) << seed.dump();
    startCloud();
    account("gina07", "Sesame42");

    Device& d = startGame();
    d.logIn("gina07", "Sesame42");
    // Both notices are up at once. The maintenance notice is closed first so that the next picture
    // shows the one about the version.
    EXPECT_TRUE(d.shown("Dunvel/UI/版本落後_Panel"));
    ASSERT_TRUE(d.shown("Dunvel/UI/遊戲維修_Panel"));
    EXPECT_EQ(d.textOf("Dunvel/UI/遊戲維修_Panel/Box/Message"), "遊戲維護中預計至2026-01-01 08:00");
    d.screenshot("maintenance.png");
    d.driver.click("Dunvel/UI/遊戲維修_Panel/Box/OkButton");
    d.screenshot("version-behind.png");
    EXPECT_EQ(game::GameManager::instance->胡蘿蔔, 100) << "the login went on";
}

TEST_F(GameCloud, AFailedLoadEndsTheBusyOverlayWithANoticeAndARetry) {
    account("hank08", "Sesame42");
    // A probability class the backend does not have: that load fails (20).
    Device& d = startGame(
        [](game::GameSettings& s) { s.prize機率_iguid = "0badc1a5-0000-4000-8000-000000000000"; });
    d.setField(kForm + "Account", "hank08");
    d.setField(kForm + "Password", "Sesame42");
    d.driver.click(kForm + "LoginButton");
    ASSERT_TRUE(d.waitFor([&] { return d.shown("Dunvel/UI/LoadFailedPanel"); }));
    EXPECT_FALSE(d.dunvel().busy()) << "the overlay does not block the screen for good";
    // The login itself succeeded, so the form stays away; what failed is a load after it.
    EXPECT_FALSE(d.shown("Dunvel/UI/登入panel"));
    EXPECT_EQ(game::GameManager::instance->胡蘿蔔, 100) << "the record loaded";
    d.screenshot("load-failed.png");

    const game::GameSettings s = settings();
    auto loads = [&](const std::string& iguid) { return d.counts->calls["Get " + iguid]; };
    // The counts are taken before the tap, because the retry issues its calls at once.
    const int records = loads(s.item_iguid);
    const int inventories = loads(s.prize_iguid);
    d.driver.click("Dunvel/UI/LoadFailedPanel/Box/RetryButton");
    EXPECT_TRUE(d.dunvel().busy());
    ASSERT_TRUE(d.waitFor([&] { return d.shown("Dunvel/UI/LoadFailedPanel"); }));
    // A notice left over from the first attempt would satisfy the wait immediately. Being no
    // longer busy shows that the second attempt has really ended.
    EXPECT_FALSE(d.dunvel().busy());
    EXPECT_EQ(loads(s.item_iguid), records) << "only what failed is loaded again";
    // The inventory is fetched once more along with the probabilities, while the record that had
    // already loaded is left alone.
    EXPECT_EQ(loads(s.prize_iguid), inventories + 1);
}

TEST_F(GameCloud, WithoutANetworkTheNoticeWaitsAndItsRetryLogsIn) {
    account("ivy09", "Sesame42");
    // The remembered account is spread over two stores: the name in the preferences, the password
    // in the secret store. Both are filled before the game starts, as is the offline state below.
    platform::Preferences::instance().setString("帳號", "ivy09");
    platform::SecretStore::instance().store("密碼", "Sesame42");
    platform::ScopedReachabilityOverride offline(platform::Reachability::notReachable);
    Device& d = startGame();
    EXPECT_TRUE(d.shown("Dunvel/UI/NoWifIPanel"));
    EXPECT_FALSE(d.dunvel().tg);
    d.screenshot("no-network.png");
    d.driver.click("Dunvel/UI/NoWifIPanel/Box/RetryButton");
    EXPECT_TRUE(d.shown("Dunvel/UI/NoWifIPanel")) << "still offline";

    platform::setReachabilityOverride(platform::Reachability::viaLocalArea);
    d.driver.click("Dunvel/UI/NoWifIPanel/Box/RetryButton");
    // The notice has to disappear on the tap itself, before the login that it starts has finished.
    EXPECT_FALSE(d.shown("Dunvel/UI/NoWifIPanel"));
    ASSERT_TRUE(d.waitFor([&] { return d.loggedIn(); })) << "the remembered account logs in";
    EXPECT_EQ(d.dunvel().帳號, "ivy09");
}

// Logs in as jack, kate and jack again in one run of the game. A handler left over from an earlier
// login would show as a message handled twice, or as one still received for kate.
TEST_F(GameCloud, LogoutThenAnotherPlayersLoginHandlesEachMessageOnce) {
    account("jack10", "Sesame42");
    account("kate11", "Carrot77");
    account("liam12", "Pumpkin9");
    Device& d = startGame();
    d.logIn("jack10", "Sesame42");
    // Kept as a number for the private messages at the end. The test relies on jack having the
    // same id in his second login.
    const auto jack = static_cast<std::uint32_t>(std::stoul(d.dunvel().Poid));
    d.driver.click("Canvas/StartButton");
    ASSERT_TRUE(d.waitFor([&] { return d.runner.engine().activeScene().buildIndex == 1; }, 5s));
    d.runner.step();
    ASSERT_NE(d.driver.click("Canvas/Account/LogoutButton"), nullptr);
    EXPECT_TRUE(d.shown("Dunvel/UI/登入panel"));
    // With "x" as the default, an empty result means the key is still there with an empty value,
    // not that it was removed.
    EXPECT_EQ(platform::Preferences::instance().getString("帳號", "x"), "");

    d.logIn("kate11", "Carrot77");
    const auto kate = static_cast<std::uint32_t>(std::stoul(d.dunvel().Poid));
    // The logout hid its own badge; home shows it again when it is opened anew.
    d.runner.engine().loadScene(1);
    d.runner.step();
    d.runner.step();
    EXPECT_EQ(d.textOf("Canvas/Account/Name"), "kate11");
    ASSERT_NE(d.driver.click("Canvas/Account/LogoutButton"), nullptr);
    d.logIn("jack10", "Sesame42");

    const game::GameSettings s = settings();
    auto sender = launchSdkPlayer("liam12", "Pumpkin9", s.gguid, s.certificate);
    ASSERT_TRUE(d.waitFor([&] { return sender->completed(); }));
    cloud::PrivacySend(*sender->game, "to-jack", jack);
    cloud::PrivacySend(*sender->game, "to-kate", kate);
    // A fixed time rather than a condition: a wait for the first message would end before a
    // duplicate or a message to kate could show up.
    cloud::testing::pumpFor(d.runner, 1500ms);
    // Counts log lines that equal the text exactly, so a line that merely mentions the message is
    // not counted.
    auto handled = [&](const std::string& text) {
        int n = 0;
        for (const auto& line : capture_->lines()) {
            n += line.message == text ? 1 : 0;
        }
        return n;
    };
    EXPECT_EQ(handled("to-jack"), 1) << "once, by the connection of this login";
    EXPECT_EQ(handled("to-kate"), 0) << "kate logged out: her connection is gone";
    sender->game->Dispose();
}

TEST_F(GameCloud, TheLotterysTenSlotSaveKeepsEveryPrizeItWon) {
    account("pia16", "Sesame42");
    Device& d = startGame();
    d.logIn("pia16", "Sesame42");
    // Ten slots as a ten-fold draw fills them: one prize twice, the rest empty.
    std::vector<std::string> names(10), values(10);
    // Slots 1 and 6 carry the same name with quantities 1 and 2, and slot 3 another prize. Names
    // and values belong together by index; the seven other slots stay empty in both lists.
    names[1] = names[6] = "書籤";
    values[1] = "1@30@河岸書店";
    values[6] = "2@30@河岸書店";
    names[3] = "蜂蜜蛋糕";
    values[3] = "1@8@木屋甜點";
    // Messages from the login are dropped, so that the success line awaited below belongs to this
    // save.
    capture_->clear();
    d.dunvel().儲存獎勵數量(names, values);
    ASSERT_TRUE(d.waitFor([&] { return capture_->contains("寫入成功"); }, 10s));
    EXPECT_FALSE(capture_->contains("寫入物品失敗"));
    const auto prizes =
        attributesOf(itemsInTheBackend("pia16", "Sesame42", settings().prize_iguid));
    EXPECT_EQ(prizes.at("書籤"), "2@30@河岸書店") << "the later slot of a name wins";
    EXPECT_EQ(prizes.at("蜂蜜蛋糕"), "1@8@木屋甜點");
    // A prize that was not drawn keeps its stored value, and the empty slots must not add an
    // attribute without a name.
    EXPECT_EQ(prizes.at("拿鐵兌換券"), "0@20@胡蘿蔔咖啡");
    EXPECT_EQ(prizes.count(""), 0u);
}

TEST_F(GameCloud, TheMerchantsStockGoesToTheDpAndTheScene) {
    account("quin17", "Sesame42");
    account("rosa18", "Carrot77");
    Device& d = startGame();
    d.logIn("quin17", "Sesame42");
    // The scene connection completes separately from the login, and loggedIn() does not look at
    // it.
    ASSERT_TRUE(d.waitFor([&] { return d.dunvel().sn && d.dunvel().sn->completionCode() == 0; }));

    // Another device stands for the DP and sits in the shared scene.
    const game::GameSettings s = settings();
    auto dp = launchSdkPlayer("rosa18", "Carrot77", s.gguid, s.certificate);
    ASSERT_TRUE(d.waitFor([&] { return dp->completed(); }));
    auto scene = std::make_shared<cloud::CloudScene>(dp->game, s.scene_sguid);
    std::vector<std::string> sceneMessages;
    // Attached before Launch(), so that no message on the scene is missed. The handler has to stay
    // attached after this statement, while the returned handle is let go with release().
    scene->onMessageIn
        .attach([&](const std::string& m, std::int32_t, cloud::CloudScene&) {
            sceneMessages.push_back(m);
        })
        .release();
    scene->Launch();
    ASSERT_TRUE(d.waitFor([&] { return scene->completionCode() == 0; }));

    game::Dunvel& dunvel = d.dunvel();
    // Points the game's private messages at the second player, who records them.
    dunvel.dp_poid = dp->game->poid();
    auto& library = game::DataBase::instance->獎品字典;
    // A quantity of 4 is to be announced as 可兌換, and 0 as 售完.
    library.at("拿鐵兌換券")->Quantity = 4;
    library.at("司康兌換券")->Quantity = 0;
    // A branch's device becomes its merchant: its head store's prizes, announced.
    dunvel.merchantRedemption().becomeMerchant("胡蘿蔔咖啡_台北店", d.dunvel().tg->poid(),
                                               dunvel.dp_poid, game::DataBase::instance->獎品庫,
                                               game::DataBase::instance->商家獎品庫);
    ASSERT_EQ(game::DataBase::instance->商家獎品庫,
              (game::PrizeList{library.at("拿鐵兌換券"), library.at("司康兌換券")}));
    // Changed through the library after the merchant's list was filled. The list refers to the
    // same prizes, so the next announcement sees the -1 and leaves this one out.
    library.at("司康兌換券")->Quantity = -1;  // announced neither way
    dunvel.SendPrize數量();
    // The first two lines come from becomeMerchant, the third from SendPrize數量, which has just the
    // one prize left to announce.
    const std::vector<std::string> expected{
        "商家獎品庫存@拿鐵兌換券@可兌換@胡蘿蔔咖啡_台北店",
        "商家獎品庫存@司康兌換券@售完@胡蘿蔔咖啡_台北店",
        "商家獎品庫存@拿鐵兌換券@可兌換@胡蘿蔔咖啡_台北店",
    };
    // The DP also gets the merchant's login, after the two stock lines and before the later
    // announcement, hence position 2. The scene does not get it.
    std::vector<std::string> expectedPrivately = expected;
    expectedPrivately.insert(
        expectedPrivately.begin() + 2,
        "商家登入@胡蘿蔔咖啡_台北店@已登入@" + std::to_string(d.dunvel().tg->poid()));
    const bool arrived = d.waitFor(
        [&] { return dp->privateMessages.size() >= 4 && sceneMessages.size() >= 3; }, 10s);
    ASSERT_TRUE(arrived) << dp->privateMessages.size() << " private, " << sceneMessages.size()
                         << " on the scene";
    // The wait above accepts the minimum number of messages. This extra time lets surplus ones
    // arrive, which the exact comparisons then catch.
    cloud::testing::pumpFor(d.runner, 300ms);
    EXPECT_EQ(dp->privateMessages, expectedPrivately);
    EXPECT_EQ(sceneMessages, expected);
    dp->game->Dispose();
}

// Puts a proxy between the game's messaging connections and cloudd, so that a test can cut one in
// the middle of a packet. Web API calls still go to cloudd's own port, which settings() uses.
class ProxiedGameCloud : public GameCloud {
  protected:
    void SetUp() override {
        GameCloud::SetUp();
        // Each side needs the other's port: the proxy exists first so that cloudd can announce it,
        // and gets its target once cloudd has started and its port is known.
        proxy_ = std::make_unique<TcpProxy>();
        // The locator announces the proxy: the messaging connections go through it.
        startCloud({"--public-host", "127.0.0.1:" + std::to_string(proxy_->port())});
        proxy_->setTarget(cloud_->port());
    }
    void TearDown() override {
        GameCloud::TearDown();
        // Removed last, since the device's connections run through it until the base TearDown has
        // ended them.
        proxy_.reset();
    }
    std::unique_ptr<TcpProxy> proxy_;
};

TEST_F(ProxiedGameCloud, ACutConnectionReconnectsAndReloadsTheRecordButNotTheInventory) {
    account("mona13", "Sesame42");
    account("nick14", "Carrot77");
    Device& d = startGame();
    d.logIn("mona13", "Sesame42");
    ASSERT_TRUE(d.waitFor([&] { return d.dunvel().sn && d.dunvel().sn->completionCode() == 0; }));
    // Held past its replacement, so that the test can tell the new connection from the old one and
    // ask whether the old one was disposed.
    const auto first = d.dunvel().tg;
    const auto mona = first->poid();
    const auto prize = game::DataBase::instance->獎品庫.at(0);
    // The reload has to bring back the stored 30, so a value of 3 at the end would mean that the
    // record was not fetched again.
    game::GameManager::instance->CurrentStamina = 3;  // spent here, never saved
    const game::GameSettings s = settings();
    auto loads = [&](const std::string& iguid) { return d.counts->calls["Get " + iguid]; };
    const int records = loads(s.item_iguid);
    const int inventories = loads(s.prize_iguid);
    const int storeNames = loads(s.Key_iguid);

    auto sender = launchSdkPlayer("nick14", "Carrot77", s.gguid, s.certificate);
    ASSERT_TRUE(d.waitFor([&] { return sender->completed(); }));
    cloud::testing::pumpFor(d.runner, 300ms);  // the delay probes after the logins are through
    // The next bytes to reach a client are cut after 7: mona's connection is lost.
    proxy_->cutServerToClientAfter(7);
    cloud::PrivacySend(*sender->game, "half a packet", mona);
    ASSERT_TRUE(d.waitFor([&] { return d.dunvel().tg != first; })) << "905 reconnects";
    EXPECT_TRUE(first->Disposed());
    EXPECT_TRUE(d.dunvel().斷線重聯);
    // The flag is awaited along with the login state, because it stays set until the reconnection
    // has been dealt with.
    ASSERT_TRUE(d.waitFor([&] { return d.loggedIn() && !d.dunvel().斷線重聯; }));
    EXPECT_EQ(d.dunvel().tg->poid(), mona);
    EXPECT_EQ(proxy_->connectionsCut(), 1);

    EXPECT_EQ(game::GameManager::instance->CurrentStamina, 30) << "the record was reloaded";
    // One more fetch of the record and none of the inventory or the store names: a reconnection
    // repeats only part of the first login's loading.
    EXPECT_EQ(loads(s.item_iguid), records + 1);
    EXPECT_EQ(loads(s.prize_iguid), inventories) << "the inventory stays in memory";
    EXPECT_EQ(loads(s.Key_iguid), storeNames);
    EXPECT_EQ(game::DataBase::instance->獎品庫.at(0), prize);
    sender->game->Dispose();
}

TEST_F(GameCloud, EveryNoticeAsAPlayerSeesIt) {
    // The notices the flows above do not reach show with their configured texts.
    Device& d = startGame();
    for (const char* notice : {"維修DP_Panel", "更改成功panel", "LoginFailedPanel"}) {
        // Shown directly instead of through a flow in the game. The step before the picture lets
        // the engine process the change, and the OK button must close each notice.
        game::Dunvel::show(d.driver.require(std::string("Dunvel/UI/") + notice), true);
        d.runner.step();
        d.screenshot(std::string(notice) + ".png");
        d.driver.click(std::string("Dunvel/UI/") + notice + "/Box/OkButton");
        EXPECT_FALSE(d.shown(std::string("Dunvel/UI/") + notice)) << notice;
    }
}

}  // namespace
}  // namespace integration
