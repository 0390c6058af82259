#pragma once
// What the cloud component's tests share: a headless engine with GameManager, DataBase
// and Dunvel made in code (Dunvel with the screen objects it drives), a stand-in for the
// web API that records every call and answers when the test says, one for the messaging
// sends that records them, and the device's stores in a temporary directory emptied for
// each test.
//
// The connections are real CloudGames on the started SDK, whose messaging client is a
// stand-in that never connects: the tests play a connection's reports (completion,
// states) by calling Dunvel's handlers, and the web API stand-in answers the calls those
// reports start, as the backend would.

#include <gtest/gtest.h>

#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "game/cloud/cloud_messages.h"
#include "game/cloud/cloud_services.h"
#include "game/cloud/dunvel.h"
#include "game/cloud/game_cloud_setup.h"
#include "game/prizes/data_base.h"
#include "game/prizes/prize_item.h"
#include "game/prizes/trade_relay.h"
#include "game/progression/character_item.h"
#include "game/progression/game_manager.h"
#include "platform/engine/game_object.h"
#include "platform/engine/headless_runner.h"
#include "platform/engine/ui/input_field.h"
#include "platform/engine/ui/text.h"
#include "platform/log/log.h"
#include "platform/prefs/preferences.h"
#include "platform/prefs/tests/temporary_data_directory.h"
#include "platform/secret/secret_store.h"
#include "platform/value/value.h"
#include "sdk/sdk.h"
#include "sdk/testing/fake_messaging_client.h"
#include "sdk/testing/test_sdk.h"

namespace game::testing {

using platform::List;
using platform::Table;
using platform::Value;

// The settings of a game that exists nowhere: the tests never reach a backend.
inline GameSettings testSettings() {
    GameSettings settings;
    settings.gguid = "11111111-1111-1111-1111-111111111111";
    settings.版本gguid = "22222222-2222-2222-2222-222222222222";
    settings.item_iguid = "33333333-3333-3333-3333-333333333333";
    settings.prize_iguid = "44444444-4444-4444-4444-444444444444";
    settings.prize機率_iguid = "55555555-5555-5555-5555-555555555555";
    settings.Key_iguid = "66666666-6666-6666-6666-666666666666";
    settings.scene_sguid = "77777777-7777-7777-7777-777777777777";
    settings.certificate.assign(128, 0x5a);
    settings.webApiHost = "127.0.0.1:9";
    settings.webApiScheme = "https";
    return settings;
}

// An instance list of one record: id and attribute name -> value.
inline Value instanceReply(const std::string& id,
                           const std::vector<std::pair<std::string, std::string>>& attributes) {
    Table attr;
    for (const auto& [name, value] : attributes) {
        attr.set(name, Table{{"name", name}, {"value", value}, {"stamp", "2025-03-08 14:00:00"}});
    }
    return List{Table{{"id", id}, {"attr", std::move(attr)}}};
}
// A class list of one record: attribute name -> value.
inline Value classReply(const std::vector<std::pair<std::string, std::string>>& attributes) {
    Table attr;
    for (const auto& [name, value] : attributes) {
        attr.set(name, value);
    }
    return List{Table{{"attr", std::move(attr)}}};
}

// Records each call as "Get <iguid>", "Set <iguid> <id> name=value", ...; the answers
// wait until the test delivers them. Replies come from `replies` by call ("Get", "Class",
// "New", ...) and iguid, in turn; a call without one succeeds with an instance "1"
// without attributes, an empty class list or the new id "1".
class RecordingServices final : public CloudServices {
  public:
    struct Reply {
        std::int32_t code = 0;
        Value data;
    };
    std::vector<std::string> calls;
    std::map<std::string, std::deque<Reply>> replies;  // "Get <iguid>" -> answers in turn

    void reply(const std::string& key, std::int32_t code, Value data = Value()) {
        replies[key].push_back({code, std::move(data)});
    }
    // Delivers the oldest waiting answer; false when none waits.
    bool answerOne() {
        if (pending_.empty()) {
            return false;
        }
        auto next = std::move(pending_.front());
        pending_.pop_front();
        next();
        return true;
    }
    // Delivers every waiting answer, and those the answers start, oldest first.
    void answerAll() {
        while (!pending_.empty()) {
            auto next = std::move(pending_.front());
            pending_.pop_front();
            next();
        }
    }
    int count(const std::string& prefix) const {
        int n = 0;
        for (const auto& call : calls) {
            n += call.rfind(prefix, 0) == 0 ? 1 : 0;
        }
        return n;
    }

    void GetItemInstance(const Connection&, const std::string& iguid,
                         cloud::OnCallCompletionWithData cb, platform::Token token) override {
        answerWithData("Get " + iguid, std::move(cb), std::move(token),
                       List{Table{{"id", "1"}, {"attr", Table{}}}});
    }
    void GetItemClass(const Connection&, const std::string& iguid,
                      cloud::OnCallCompletionWithData cb, platform::Token token) override {
        answerWithData("Class " + iguid, std::move(cb), std::move(token), List{});
    }
    void NewItemInstance(const Connection&, const std::string& iguid,
                         cloud::OnCallCompletionWithData cb, platform::Token token) override {
        answerWithData("New " + iguid, std::move(cb), std::move(token), Value("1"));
    }
    void SetItemInstanceAttribute(const Connection&, const std::string& iguid,
                                  const std::string& id, const std::string& name,
                                  const std::string& value, cloud::OnCallCompletion cb,
                                  platform::Token token) override {
        answer("Set " + iguid + " " + id + " " + name + "=" + value, "Set " + iguid, std::move(cb),
               std::move(token));
    }
    void SetItemInstanceAttribute(const Connection&, const std::string& iguid,
                                  const std::string& id, const Names& names, const Names& values,
                                  cloud::OnCallCompletion cb, platform::Token token) override {
        std::string pairs;
        for (std::size_t i = 0; i < names.size() && i < values.size(); ++i) {
            pairs += (i > 0 ? "," : "") + names[i] + "=" + values[i];
        }
        answer("Set " + iguid + " " + id + " " + pairs, "Set " + iguid, std::move(cb),
               std::move(token));
    }
    void DeleteItemInstance(const Connection&, const std::string& iguid, const std::string& id,
                            cloud::OnCallCompletion cb, platform::Token token) override {
        answer("Delete " + iguid + " " + id, "Delete " + iguid, std::move(cb), std::move(token));
    }
    void SelectServer(const std::string& host, bool https) override {
        calls.push_back("Server " + host + (https ? " https" : " http"));
    }
    void ApplyNewUser(const std::string&, const std::vector<std::uint8_t>&,
                      cloud::OnCallCompletionWithData cb, platform::Token token) override {
        answerWithData("Guest", std::move(cb), std::move(token), Value());
    }
    void ApplyNewUser(const std::string&, const std::vector<std::uint8_t>&,
                      const std::string& userid, const std::string&, const std::string& email,
                      cloud::OnCallCompletion cb, platform::Token token) override {
        answer("Register " + userid + " " + email, "Register", std::move(cb), std::move(token));
    }
    void UpgradeUser(const Connection&, const std::string& userid, const std::string&,
                     const std::string&, cloud::OnCallCompletion cb,
                     platform::Token token) override {
        answer("Upgrade " + userid, "Upgrade", std::move(cb), std::move(token));
    }

  private:
    Reply take(const std::string& key, Value fallback) {
        auto found = replies.find(key);
        if (found == replies.end() || found->second.empty()) {
            return {0, std::move(fallback)};
        }
        Reply next = std::move(found->second.front());
        found->second.pop_front();
        return next;
    }
    void answerWithData(const std::string& key, cloud::OnCallCompletionWithData cb,
                        platform::Token token, Value fallback) {
        calls.push_back(key);
        Reply r = take(key, std::move(fallback));
        pending_.push_back([cb = std::move(cb), token = std::move(token), r = std::move(r)] {
            cb(r.code, std::any(r.data), token);
        });
    }
    // Records `call`; answers with the reply queued under `key`, else 0.
    void answer(const std::string& call, const std::string& key, cloud::OnCallCompletion cb,
                platform::Token token) {
        calls.push_back(call);
        Reply r = take(key, Value());
        pending_.push_back(
            [cb = std::move(cb), token = std::move(token), code = r.code] { cb(code, token); });
    }

    std::deque<std::function<void()>> pending_;
};

// Records each send as "P <poid> <text>" (private), "S <text>" (scene), "C <poid> <text>"
// and "CS <text>" (close-time, to a player or the scene).
class RecordingMessages final : public CloudMessages {
  public:
    std::vector<std::string> sent;

    void PrivacySend(cloud::CloudGame&, std::string_view text, std::uint32_t poid) override {
        sent.push_back("P " + std::to_string(poid) + " " + std::string(text));
    }
    void Send(cloud::CloudScene&, std::string_view text) override {
        sent.push_back("S " + std::string(text));
    }
    void SendOnClose(cloud::CloudGame&, std::string_view text, std::uint32_t poid) override {
        sent.push_back("C " + std::to_string(poid) + " " + std::string(text));
    }
    void SendOnClose(cloud::CloudGame&, std::string_view text, cloud::CloudScene&) override {
        sent.push_back("CS " + std::string(text));
    }
};

// One device's game: build with start(). Several may be made one after the other, not
// at once (the single instances).
class CloudWorld {
  public:
    CloudWorld() {
        platform::testing::useTemporaryDataDirectory();
        platform::Preferences::instance().deleteAll();
        platform::Preferences::instance().save();
        platform::SecretStore::instance().eraseAll();
    }

    // The game's single instances and the cloud component with its screens. With
    // `remembered`, the device remembers alice01's account from an earlier login.
    void start(bool remembered = false) {
        auto services = std::make_unique<RecordingServices>();
        cloud = services.get();
        auto sends = std::make_unique<RecordingMessages>();
        messages = sends.get();
        GameCloudSetup::Parts parts;
        parts.settings = testSettings();
        parts.services = std::move(services);
        parts.messages = std::move(sends);
        parts.networkReachable = [this] { return reachable; };
        GameCloudSetup::install(engine(), std::move(parts));
        if (remembered) {
            platform::Preferences::instance().setString("帳號", "alice01");
            platform::SecretStore::instance().store("密碼", "Sesame42");
        }

        auto& managerObject = engine().createObject("GameManager");
        manager = &managerObject.addComponent<GameManager>();
        manager->maxStamina = 30;
        manager->AddStamina = 1;
        manager->timeMinute = 5;

        auto& catalogObject = engine().createObject("DataBase");
        catalog = &catalogObject.addComponent<DataBase>();
        catalog->prizeItemPerfab = std::make_shared<PrizeItem>();
        catalog->prizeItemPerfab->抽獎機率 = 1;
        catalog->prizeItemPerfab->Bake抽獎機率 = 1;
        // 胡蘿蔔咖啡's branches keep their stock per branch, as the shipped catalog does.
        for (const char* branch : {"胡蘿蔔咖啡_台北店", "胡蘿蔔咖啡_台中店"}) {
            auto entry = std::make_shared<PrizeItem>();
            entry->storeName = branch;
            for (const char* prize : {"拿鐵兌換券", "司康兌換券"}) {
                auto item = std::make_shared<PrizeItem>();
                item->storeName = branch;
                item->prizeString = prize;
                entry->分店獎品.push_back(item);
            }
            catalog->分店店名.push_back(branch);
            catalog->分店獎品.push_back(entry);
        }
        for (const char* name : {"海狸戰士", "海狸弓手"}) {
            auto unit = std::make_shared<CharacterItem>();
            unit->Name = name;
            unit->Hp = 100;
            unit->AddHp = 10;
            catalog->characters.push_back(unit);
        }

        auto& root = engine().createObject("Dunvel");
        auto panel = [&](const char* name, bool shown = false) {
            auto& object = engine().createObject(name, &root);
            object.setActive(shown);
            return Ref<GameObject>(&object);
        };
        auto field = [&](const char* name) {
            auto& object = engine().createObject(name, &root);
            return Ref<InputField>(&object.addComponent<InputField>());
        };
        auto text = [&](const char* name) {
            auto& object = engine().createObject(name, &root);
            return Ref<Text>(&object.addComponent<Text>());
        };
        dunvel = &root.addComponent<Dunvel>();
        dunvel->版本號 = 1.2f;
        dunvel->username = field("Account");
        dunvel->password = field("Password");
        dunvel->userID = field("NewAccount");
        dunvel->passwordID = field("NewPassword");
        dunvel->mail = field("Mail");
        dunvel->登入panel = panel("登入panel", true);
        dunvel->註冊panel = panel("註冊panel");
        dunvel->LoadingblockPanel = panel("LoadingblockPanel");
        dunvel->NoWifIPanel = panel("NoWifIPanel");
        dunvel->LoginFailedPanel = panel("LoginFailedPanel");
        dunvel->註冊成功panel = panel("註冊成功panel");
        dunvel->註冊失敗panel = panel("註冊失敗panel");
        dunvel->註冊失敗_text = text("註冊失敗_text");
        dunvel->版本落後_Panel = panel("版本落後_Panel");
        dunvel->遊戲維修_Panel = panel("遊戲維修_Panel");
        dunvel->遊戲維修_text = text("遊戲維修_text");
        dunvel->LoadFailedPanel = panel("LoadFailedPanel");
        dunvel->更改成功panel = panel("更改成功panel");
        dunvel->維修DP_Panel = panel("維修DP_Panel");
        dunvel->金鑰登入成功panel = panel("金鑰登入成功panel");
        dunvel->商家Text = text("商家Text");
        auto& relay = engine().createObject("商家接收兌換", &root).addComponent<交易傳遞>();
        relay.帳號 = text("帳號");
        relay.內容 = text("內容");
        relay.notice = text("notice");
        relay.交易panel = panel("交易panel");
        dunvel->商家接收兌換 = &relay;
        runner.step();  // first runs: the catalog's dictionaries, Dunvel's start
    }

    // A connection as a login would have made it, with its scene, without launching either.
    cloud::CloudGame& connect(const std::string& user = "alice01",
                              const std::string& password = "Sesame42") {
        dunvel->username->setText(user);
        dunvel->password->setText(password);
        dunvel->tg = std::make_shared<cloud::CloudGame>(user, password, testSettings().gguid,
                                                        testSettings().certificate);
        // Its shared scene, never entered: the sends go to the recording stand-in.
        dunvel->sn = std::make_shared<cloud::CloudScene>(dunvel->tg, testSettings().scene_sguid);
        dunvel->LoadingAnim(true);
        return *dunvel->tg;
    }
    // The login's completion 0 and every answer it leads to.
    void completeLogin() {
        dunvel->OnCompletion(0, *dunvel->tg);
        cloud->answerAll();
    }

    bool shown(const Ref<GameObject>& panel) const { return panel->activeSelf(); }
    platform::engine::Engine& engine() { return runner.engine(); }

    const std::string record = testSettings().item_iguid;
    const std::string prizes = testSettings().prize_iguid;
    const std::string weights = testSettings().prize機率_iguid;
    const std::string version = testSettings().版本gguid;
    const std::string keys = testSettings().Key_iguid;

    platform::engine::HeadlessRunner runner;
    cloud::testing::TestSdk sdk{
        runner.engine(), [](cloud::SdkSetup& setup) {
            setup.messagingClient = [](const auto&) {
                return std::make_shared<cloud::testing::FakeMessagingClient>();
            };
        }};
    RecordingServices* cloud = nullptr;
    RecordingMessages* messages = nullptr;
    GameManager* manager = nullptr;
    DataBase* catalog = nullptr;
    Dunvel* dunvel = nullptr;
    bool reachable = true;
    platform::log::ScopedCapture log;
};

}  // namespace game::testing
