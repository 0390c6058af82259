// The cloud component's flows against a recording stand-in for the web API: the login's
// loads and what they set, bad input skipped, the busy overlay ended by every load, a
// second login's catalog, registration texts, connection states, logout, the automatic
// login. (The same flows against the real backend: tests/integration/game_cloud_test.cpp.)

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "dunvel_fixture.h"
#include "game/cloud/login_loads.h"
#include "game/cloud/login_logout.h"
#include "game/cloud/merchant_redemption.h"
#include "game/cloud/player_redemption.h"
#include "game/cloud/version_check.h"
#include "game/progression/character_item.h"
#include "game/progression/exit_time.h"
#include "platform/clock/clock.h"

namespace game::testing {
namespace {

// Reading through the two stream iterators keeps every character, line ends included. A file that
// cannot be opened gives an empty string.
std::string fileText(const std::filesystem::path& file) {
    std::ifstream in(file);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// What a fresh account's first login finds: nothing, then the class defaults.
void replyFirstLogin(CloudWorld& w) {
    // Replies scripted for the same request are used in the order given. The empty list makes the
    // login create the record, and the second reply is what it then finds, with instance id 9.
    w.cloud->reply("Get " + w.record, 0, List{});
    w.cloud->reply("Get " + w.record, 0,
                   instanceReply("9", {{"Level", "1"},
                                       {"XP", "0"},
                                       {"胡蘿蔔", "100"},
                                       {"CurrentStamina", "30"},
                                       {"海狸戰士", "2"}}));
    // The prizes take the same path as the record: an empty answer, a creation, then a second Get
    // that returns instance 10.
    w.cloud->reply("Get " + w.prizes, 0, List{});
    // In a prize value the first field becomes the prize's 數量 and the third its storeName, so
    // "1@5@河岸書店" is one bookmark from 河岸書店.
    w.cloud->reply(
        "Get " + w.prizes, 0,
        instanceReply("10", {{"拿鐵兌換券", "0@20@胡蘿蔔咖啡"}, {"書籤", "1@5@河岸書店"}}));
    w.cloud->reply("Class " + w.weights, 0, classReply({{"拿鐵兌換券", "12.5"}, {"書籤", "30"}}));
    // The attribute's name, not its value, is what ends up in 店家名稱. The instance id 11 becomes
    // StoreID.
    w.cloud->reply("Get " + w.keys, 0, instanceReply("11", {{"胡蘿蔔咖啡", "KEY-1"}}));
}

TEST(Dunvel, AFirstLoginCreatesTheRecordAndTheInventoryAndRemembersTheAccount) {
    CloudWorld w;
    w.start();
    // Both entries start at 1 so that the 0 expected later can only come from this login. Reading
    // them back with a default of -1 also tells a stored 0 from a missing entry.
    platform::Preferences::instance().setInt("抽獎教學", 1);
    platform::Preferences::instance().setInt("戰鬥教學", 1);
    w.connect();
    // The script must be complete before completeLogin, because the loads are requested and
    // answered inside that call.
    replyFirstLogin(w);
    w.completeLogin();

    EXPECT_EQ(w.cloud->count("New " + w.record), 1);
    EXPECT_EQ(w.cloud->count("New " + w.prizes), 1);
    EXPECT_EQ(w.dunvel->itemID, "9");
    EXPECT_EQ(w.dunvel->PrizeID, "10");
    EXPECT_EQ(w.dunvel->StoreID, "11");
    EXPECT_EQ(w.manager->胡蘿蔔, 100);
    EXPECT_EQ(w.manager->CurrentStamina, 30);
    const auto& warrior = w.catalog->角色字典.at("海狸戰士");
    EXPECT_EQ(warrior->Lv, 2);
    EXPECT_EQ(warrior->FinallyHp, 120) << "the derived values follow the level";
    EXPECT_EQ(platform::Preferences::instance().getInt("抽獎教學", -1), 0);
    EXPECT_EQ(platform::Preferences::instance().getInt("戰鬥教學", -1), 0);

    // The catalog lists both prizes, the one held 0 times included, while the bag takes only
    // prizes with a count above zero.
    ASSERT_EQ(w.catalog->獎品庫.size(), 2u);
    EXPECT_FLOAT_EQ(w.catalog->獎品字典.at("拿鐵兌換券")->Bake抽獎機率, 12.5f);
    EXPECT_EQ(w.catalog->獎品字典.at("書籤")->storeName, "河岸書店");
    EXPECT_EQ(w.manager->獎品背包.count("拿鐵兌換券"), 0u) << "held 0 times: not in the bag";
    // This compares pointers, not contents: the bag and the catalog must share one object, so a
    // changed count is seen through both.
    EXPECT_EQ(w.manager->獎品背包.at("書籤"), w.catalog->獎品字典.at("書籤")) << "one record";
    EXPECT_EQ(w.catalog->店家名稱, std::vector<std::string>{"胡蘿蔔咖啡"});
    EXPECT_TRUE(w.dunvel->可以接收DP資料);

    EXPECT_FALSE(w.shown(w.dunvel->登入panel));
    EXPECT_FALSE(w.dunvel->busy());
    EXPECT_EQ(w.dunvel->帳號, "alice01");
    EXPECT_EQ(platform::Preferences::instance().getString("帳號"), "alice01");
    EXPECT_EQ(platform::SecretStore::instance().load("密碼"), "Sesame42");
    // The preferences are written out first, so the file searched below holds what this login
    // stored and not an earlier state.
    platform::Preferences::instance().save();
    EXPECT_EQ(fileText(platform::Preferences::instance().file()).find("Sesame42"),
              std::string::npos)
        << "the password is never in the preferences";
    EXPECT_FALSE(w.log->contains("Sesame42"));
    EXPECT_EQ(w.cloud->count("Set "), 0) << "a full stamina needs no catch-up save";
}

TEST(Dunvel, BadInputIsSkippedTheLoginGoesOnAndNothingIsSavedFromIt) {
    // Each case scripts its bad input in arrange and states in check what it must leave behind.
    // What holds for all the cases is expected once, in the loop at the end.
    struct Case {
        const char* what;
        std::function<void(CloudWorld&)> arrange;
        std::function<void(CloudWorld&)> check;
    };
    const auto exitTime = [](const std::string& text) {
        platform::Preferences::instance().setString(kExitTimeKey, text);
    };
    const Case cases[] = {
        {"a version class without a record",
         [](CloudWorld& w) { w.cloud->reply("Class " + w.version, 0, List{}); },
         [](CloudWorld& w) {
             EXPECT_FALSE(w.shown(w.dunvel->版本落後_Panel));
             EXPECT_FALSE(w.shown(w.dunvel->遊戲維修_Panel));
         }},
        {"a game state under maintenance without its time",
         [](CloudWorld& w) {
             // The state has no "@" and so no time field at all. That differs from "維修中@", whose
             // empty time still gives a notice in the VersionCheck test.
             w.cloud->reply("Class " + w.version, 0,
                            classReply({{"版本", "1.2"}, {"遊戲狀態", "維修中"}}));
         },
         [](CloudWorld& w) { EXPECT_FALSE(w.shown(w.dunvel->遊戲維修_Panel)); }},
        {"record values that are no decimal int32",
         [](CloudWorld& w) {
             // Three ways to fail the number check: trailing text, a value above 2147483647, and
             // an empty string. Each leaves its own target at 0 without stopping the valid 胡蘿蔔
             // value beside them.
             w.cloud->reply("Get " + w.record, 0,
                            instanceReply("9", {{"XP", "12x"},
                                                {"Level", "99999999999"},
                                                {"海狸戰士", ""},
                                                {"胡蘿蔔", "50"}}));
         },
         [](CloudWorld& w) {
             EXPECT_EQ(w.manager->xp, 0);
             EXPECT_EQ(w.manager->PartOneCurrentLockOffLevel, 0);
             EXPECT_EQ(w.catalog->角色字典.at("海狸戰士")->Lv, 0);
             EXPECT_EQ(w.manager->胡蘿蔔, 50) << "the rest of the record still loads";
         }},
        {"a stamina that is no number, with time away to credit",
         [&](CloudWorld& w) {
             // An exit time years back would earn stamina if the stored amount were readable. With
             // "lots" the amount stays 0, so no time away is credited on top of an unreadable
             // value.
             exitTime("2020-01-01T00:00:00");
             w.cloud->reply("Get " + w.record, 0, instanceReply("9", {{"CurrentStamina", "lots"}}));
         },
         [](CloudWorld& w) { EXPECT_EQ(w.manager->CurrentStamina, 0); }},
        {"an exit time that cannot be read",
         [&](CloudWorld& w) {
             // Here the roles are swapped: the stamina is readable and the time is not, so the 5
             // is kept exactly as loaded.
             exitTime("yesterday");
             w.cloud->reply("Get " + w.record, 0, instanceReply("9", {{"CurrentStamina", "5"}}));
         },
         [](CloudWorld& w) { EXPECT_EQ(w.manager->CurrentStamina, 5) << "no catch-up"; }},
        {"prize values with fewer than three fields or no counts",
         [](CloudWorld& w) {
             // "1@20" has two fields, "x@20@店" has no number where the count belongs, and the
             // empty value has neither. "1@5@" still has three fields, the last one empty, so only
             // 書籤 enters the catalog.
             w.cloud->reply(
                 "Get " + w.prizes, 0,
                 instanceReply("10",
                               {{"短", "1@20"}, {"壞", "x@20@店"}, {"空", ""}, {"書籤", "1@5@"}}));
         },
         [](CloudWorld& w) {
             ASSERT_EQ(w.catalog->獎品庫.size(), 1u);
             EXPECT_EQ(w.catalog->獎品庫[0]->prizeString, "書籤");
             EXPECT_EQ(w.catalog->獎品庫[0]->storeName, "") << "an empty third field";
         }},
        {"a weight that is no number",
         [](CloudWorld& w) {
             // The weights reply holds two kinds of bad entry: "heavy" is no number, and 無 names a
             // prize the catalog does not have. Neither may end the load as failed.
             w.cloud->reply("Get " + w.prizes, 0, instanceReply("10", {{"書籤", "1@5@店"}}));
             w.cloud->reply("Class " + w.weights, 0, classReply({{"書籤", "heavy"}, {"無", "3"}}));
         },
         [](CloudWorld& w) {
             EXPECT_FLOAT_EQ(w.catalog->獎品字典.at("書籤")->抽獎機率, 1) << "the template's";
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A new world for each case keeps one case's scripted replies from answering the next
        // one's requests.
        CloudWorld w;
        w.start();
        w.connect();
        // The order matters: the bad input has to be in place after the connection is started and
        // before completeLogin triggers the loads that read it.
        c.arrange(w);
        w.completeLogin();
        c.check(w);
        EXPECT_FALSE(w.dunvel->busy());
        EXPECT_FALSE(w.shown(w.dunvel->LoadFailedPanel));
        EXPECT_FALSE(w.shown(w.dunvel->登入panel)) << "the login went on";
        EXPECT_TRUE(w.dunvel->可以接收DP資料);
        // A value that fell back to 0 or to a default must not be written to the cloud, where it
        // would overwrite what the account has stored.
        EXPECT_EQ(w.cloud->count("Set "), 0);
    }
}

TEST(Dunvel, EveryLoadOfTheLoginEndsTheBusyOverlayAndAFailedOneCanBeRetried) {
    CloudWorld w;
    w.start();
    w.connect();
    // The first record load gets the error and the second reply waits for the retry, which is how
    // xp reaches 120 only after RetryLoads.
    w.cloud->reply("Get " + w.record, -1);
    w.cloud->reply("Get " + w.record, 0, instanceReply("9", {{"XP", "120"}}));
    // The login's completion is reported directly instead of through completeLogin, so the answers
    // can be delivered one by one and the overlay checked between them.
    w.dunvel->OnCompletion(0, *w.dunvel->tg);
    ASSERT_TRUE(w.dunvel->busy());
    // A save answered while loads are still under way leaves the overlay in place.
    w.dunvel->儲存XP("7");
    // answerOne returns false once no request is left. The overlay is checked only while loads are
    // pending, because the answer that ends the last load also ends the overlay.
    while (w.cloud->answerOne()) {
        if (w.dunvel->loads().pending()) {
            EXPECT_TRUE(w.dunvel->busy());
        }
    }
    EXPECT_FALSE(w.dunvel->busy()) << "the failed record load no longer blocks the screen";
    EXPECT_TRUE(w.shown(w.dunvel->LoadFailedPanel));
    // The failed record load does not hold back the others: the prizes were still requested, and
    // just once.
    EXPECT_EQ(w.cloud->count("Get " + w.prizes), 1);

    // The retry hides the failure panel and raises the overlay again before any answer arrives, so
    // the player sees one state at a time.
    w.dunvel->RetryLoads();
    EXPECT_TRUE(w.dunvel->busy());
    EXPECT_FALSE(w.shown(w.dunvel->LoadFailedPanel));
    w.cloud->answerAll();
    // Two record requests in all: the failed one and its retry.
    EXPECT_EQ(w.cloud->count("Get " + w.record), 2);
    EXPECT_EQ(w.cloud->count("Get " + w.prizes), 1) << "only what failed is loaded again";
    EXPECT_EQ(w.manager->xp, 120);
    EXPECT_FALSE(w.dunvel->busy());
    EXPECT_FALSE(w.shown(w.dunvel->LoadFailedPanel));
}

TEST(Dunvel, AFailedProbabilityOrCreationLoadAlsoEndsTheOverlay) {
    // "Class" fails the load of the prize weights and "New" the creation of the prize inventory.
    // These are later steps than the plain Get that the previous test fails.
    for (const char* failing : {"Class", "New"}) {
        SCOPED_TRACE(failing);
        CloudWorld w;
        w.start();
        w.connect();
        if (std::string(failing) == "Class") {
            w.cloud->reply("Class " + w.weights, 253);
        } else {
            // The empty answer is needed to reach the creation at all, since an inventory that
            // exists is never created.
            w.cloud->reply("Get " + w.prizes, 0, List{});
            w.cloud->reply("New " + w.prizes, -1);
        }
        w.completeLogin();
        EXPECT_FALSE(w.dunvel->busy());
        EXPECT_TRUE(w.shown(w.dunvel->LoadFailedPanel));
        EXPECT_FALSE(w.dunvel->可以接收DP資料) << "no DP request without the prize data";
    }
}

TEST(Dunvel, ASecondLoginReplacesTheCatalogsPrizesWithoutFailingOnKnownNames) {
    CloudWorld w;
    w.start();
    w.connect("alice01");
    // The counts are chosen so that the bag and the catalog differ: two lattes are held and no
    // bookmark, which leaves one entry in the bag and two in the catalog.
    w.cloud->reply(
        "Get " + w.prizes, 0,
        instanceReply("10", {{"拿鐵兌換券", "2@20@胡蘿蔔咖啡"}, {"書籤", "0@5@河岸書店"}}));
    w.completeLogin();
    // This pointer is kept from the first login, so the check after the second can tell an updated
    // record from a replaced one.
    const auto bookmark = w.catalog->獎品字典.at("書籤");
    ASSERT_EQ(w.manager->獎品背包.size(), 1u);

    // The second account logs in without a logout in between, so the first account's catalog and
    // bag are still filled when the new prizes arrive.
    w.dunvel->LoginBtnClick("bob02", "Carrot77");
    w.cloud->reply("Get " + w.prizes, 0,
                   instanceReply("20", {{"書籤", "1@5@河岸書店_分店"}, {"蛋糕", "3@8@木屋甜點"}}));
    // The same store name arrives a second time, which is what shows that the name list does not
    // grow with each login.
    w.cloud->reply("Get " + w.keys, 0, instanceReply("21", {{"胡蘿蔔咖啡", "KEY-1"}}));
    w.completeLogin();

    // Two entries remain, in the order of the new reply: the bookmark, updated in place from 0 to
    // 1, and the new cake. The latte, absent from that reply, is gone from both the list and the
    // dictionary.
    ASSERT_EQ(w.catalog->獎品庫.size(), 2u);
    EXPECT_EQ(w.catalog->獎品庫[0], bookmark) << "a known prize keeps its record";
    EXPECT_EQ(bookmark->數量, 1);
    EXPECT_EQ(bookmark->storeName, "河岸書店_分店");
    EXPECT_EQ(w.catalog->獎品庫[1]->prizeString, "蛋糕");
    EXPECT_EQ(w.catalog->獎品字典.count("拿鐵兌換券"), 0u) << "bob has none of alice's latte";
    EXPECT_EQ(w.manager->獎品背包.count("拿鐵兌換券"), 0u);
    EXPECT_EQ(w.manager->獎品背包.size(), 2u);
    EXPECT_EQ(w.catalog->店家名稱, std::vector<std::string>{"胡蘿蔔咖啡"}) << "listed once";
    EXPECT_FALSE(w.dunvel->busy());
}

TEST(Dunvel, TheSavePointsWriteTheRecordAndTheDevice) {
    // The fixed clock makes the stored exit time predictable. Declared before the world, it is in
    // force from the start and is removed only after the world is destroyed.
    platform::clock::ScopedClockSource clock(std::make_shared<platform::clock::ManualClockSource>(
        platform::clock::CivilDateTime{2025, 3, 8, 14, 5, 9}));
    CloudWorld w;
    w.start();
    w.connect();
    w.cloud->reply("Get " + w.record, 0, instanceReply("9", {{"CurrentStamina", "12"}}));
    w.completeLogin();
    // Dropping the login's own calls lets the whole list be compared below, so an additional save
    // would fail the test as surely as a missing one.
    w.cloud->calls.clear();

    // Changing these fields sends nothing by itself. The pause and 儲存胡蘿蔔 read the manager's
    // current values, while 儲存level and 儲存XP send the text they are given.
    w.manager->CurrentStamina = 17;
    w.manager->胡蘿蔔 = 250;
    w.manager->OnApplicationPause(true);  // stamina to the cloud, the exit time to the device
    w.catalog->角色字典.at("海狸弓手")->Lv = 4;
    w.catalog->角色字典.at("海狸弓手")->儲存河狸LV();
    w.dunvel->儲存level("3");
    w.dunvel->儲存XP("120");
    w.dunvel->儲存胡蘿蔔();
    // Every save writes a single attribute to instance 9, in the order the saves were called, so a
    // save of one value cannot overwrite another with an old one.
    EXPECT_EQ(w.cloud->calls, (std::vector<std::string>{
                                  "Set " + w.record + " 9 CurrentStamina=17",
                                  "Set " + w.record + " 9 海狸弓手=4",
                                  "Set " + w.record + " 9 Level=3",
                                  "Set " + w.record + " 9 XP=120",
                                  "Set " + w.record + " 9 胡蘿蔔=250",
                              }));
    EXPECT_EQ(platform::Preferences::instance().getString("timeExit"), "2025-03-08T14:05:09");

    // A save's success ends the overlay; a failure is only logged.
    w.dunvel->LoadingAnim(true);
    w.cloud->answerAll();
    EXPECT_FALSE(w.dunvel->busy());
    EXPECT_TRUE(w.log->contains("寫入成功"));
    w.cloud->reply("Set " + w.record, 21);
    w.dunvel->儲存XP("130");
    w.cloud->answerAll();
    EXPECT_TRUE(w.log->contains("寫入物品失敗，錯誤代碼:21"));

    w.cloud->calls.clear();
    w.dunvel->刪除level();
    EXPECT_EQ(w.cloud->calls,
              (std::vector<std::string>{"Delete " + w.record + " 9", "Delete " + w.prizes + " 1"}));
}

TEST(Dunvel, PrizeSavesAndTheMerchantsChangedQuantitiesNotice) {
    CloudWorld w;
    w.start();
    w.connect();
    w.cloud->reply("Get " + w.prizes, 0, instanceReply("10", {{"書籤", "1@5@河岸書店"}}));
    w.completeLogin();
    w.cloud->calls.clear();

    // The lottery's save: its ten slots go out whole, the empty ones included.
    std::vector<std::string> names(10), values(10);
    // The same prize fills slots 0 and 2 with different values. Both pairs are sent as they stand,
    // not merged, and each empty slot goes out as a bare "=".
    names[0] = names[2] = "書籤";
    values[0] = "2@5@河岸書店";
    values[2] = "3@5@河岸書店";
    w.dunvel->儲存獎勵數量(names, values);
    ASSERT_EQ(w.cloud->calls.size(), 1u);
    EXPECT_EQ(w.cloud->calls[0],
              "Set " + w.prizes + " 10 書籤=2@5@河岸書店,=,書籤=3@5@河岸書店,=,=,=,=,=,=,=");

    // The flag is raised before the save, since the save's answer is what shows the panel and then
    // lowers the flag again. A later save would not show the notice unless the flag were raised
    // anew.
    w.dunvel->更改獎品數量 = true;
    w.dunvel->SetPrizeAttribute({"書籤"}, {"1@4@河岸書店"});
    w.cloud->answerAll();
    EXPECT_TRUE(w.shown(w.dunvel->更改成功panel));
    EXPECT_FALSE(w.dunvel->更改獎品數量);
}

TEST(Dunvel, ARegistrationShowsItsResultAndAFailuresReason) {
    struct Case {
        std::int32_t code;
        const char* text;
    };
    const Case cases[] = {
        {4003, "賬號長度太短"}, {4004, "賬號長度太長"},     {4007, "密碼長度太短"},
        {4008, "密碼長度太長"}, {4009, "密碼存在非法字符"}, {5002, "信箱已經使用完畢"},
        {4005, "之前的說明"},  // no text of its own
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        CloudWorld w;
        w.start();
        // The earlier text makes the 4005 case visible: a code without a text of its own leaves
        // the label as it was, while the other codes replace it.
        w.dunvel->註冊失敗_text->setText("之前的說明");
        w.dunvel->userID->setText("ab");
        w.cloud->reply("Register", c.code);
        w.dunvel->註冊();
        EXPECT_TRUE(w.dunvel->busy());
        w.cloud->answerAll();
        // The server has to be set before the first request, even though no login has taken place
        // yet.
        EXPECT_EQ(w.cloud->calls.front(), "Server 127.0.0.1:9 https");
        EXPECT_EQ(w.dunvel->註冊失敗_text->text(), c.text);
        EXPECT_TRUE(w.shown(w.dunvel->註冊失敗panel));
        EXPECT_FALSE(w.dunvel->busy());
    }

    // The success path scripts no reply, because an unscripted request is answered as a success.
    // The panels are first put in the state of an open register form, so the switch back to the
    // login can be seen.
    CloudWorld w;
    w.start();
    Dunvel::show(w.dunvel->登入panel, false);
    Dunvel::show(w.dunvel->註冊panel, true);
    w.dunvel->userID->setText("carol03");
    w.dunvel->passwordID->setText("Pumpkin9");
    w.dunvel->mail->setText("carol@example.org");
    w.dunvel->註冊();
    w.cloud->answerAll();
    // The recorded call carries the account and the mail address but not the password.
    EXPECT_EQ(w.cloud->calls.back(), "Register carol03 carol@example.org");
    EXPECT_TRUE(w.shown(w.dunvel->註冊成功panel));
    EXPECT_TRUE(w.shown(w.dunvel->登入panel));
    EXPECT_FALSE(w.shown(w.dunvel->註冊panel));
    // The new account is copied into the login form before the register form is cleared, so the
    // player only has to confirm it.
    EXPECT_EQ(w.dunvel->username->text(), "carol03");
    EXPECT_EQ(w.dunvel->password->text(), "Pumpkin9");
    EXPECT_EQ(w.dunvel->userID->text(), "") << "the register form is cleared";
    EXPECT_EQ(w.dunvel->mail->text(), "");
    EXPECT_FALSE(w.dunvel->tg) << "no login follows by itself";
    EXPECT_FALSE(w.dunvel->busy());
}

TEST(Dunvel, AGuestAccountFillsTheFormWithoutLoggingIn) {
    CloudWorld w;
    w.start();
    w.cloud->reply("Guest", 0, Table{{"userid", "guestk3j9x0q2za"}, {"passwd", "r4nd0m-Pass1"}});
    w.dunvel->遊客登入();
    w.cloud->answerAll();
    EXPECT_EQ(w.dunvel->username->text(), "guestk3j9x0q2za");
    EXPECT_EQ(w.dunvel->password->text(), "r4nd0m-Pass1");
    EXPECT_FALSE(w.dunvel->tg);
    EXPECT_FALSE(w.dunvel->busy());
    EXPECT_FALSE(w.log->contains("r4nd0m-Pass1"));

    // Once logged in, the guest account can become a full one; the result is only logged.
    w.connect(w.dunvel->username->text(), w.dunvel->password->text());
    // One reply is scripted for two requests: the first upgrade gets 4010 and the second falls
    // back to the default success, so both log lines are covered.
    w.cloud->reply("Upgrade", 4010);
    w.dunvel->UpgardeSysAccount("carol03", "Pumpkin9", "carol@example.org");
    w.dunvel->UpgardeSysAccount("carol03", "Pumpkin9", "carol@example.org");
    w.cloud->answerAll();
    EXPECT_EQ(w.cloud->count("Upgrade carol03"), 2);
    EXPECT_TRUE(w.log->contains("帳號升級失敗，錯誤代碼:4010"));
    EXPECT_TRUE(w.log->contains("帳號升級成功"));
    EXPECT_FALSE(w.log->contains("Pumpkin9"));
}

TEST(VersionCheck, TheCloudsVersionAgainstThisBuildsAndTheMaintenanceState) {
    struct Case {
        float build;
        const char* cloudVersion;
        const char* state;
        bool behind;
        const char* maintenance;  // nullptr: none
    };
    // The version is compared as text and for equality, not by size: 1.1 counts as behind for a
    // 1.2 build. 2.0f is written as "2", so "2" matches and "2.0" does not. For the state only the
    // part before "@" decides, so "開放@維修中" is no maintenance, and the part after it is the time
    // shown.
    const Case cases[] = {
        {1.2f, "1.2", "正常@", false, nullptr},
        {1.2f, "1.3", "正常@", true, nullptr},
        {1.2f, "1.1", "正常@", true, nullptr},
        {2.0f, "2", "正常@", false, nullptr},
        {2.0f, "2.0", "正常@", true, nullptr},
        {1.0f, "1", "維修中@2025-03-08 18:00", false, "遊戲維護中預計至2025-03-08 18:00"},
        {1.0f, "1", "維修中@", false, "遊戲維護中預計至"},
        {1.0f, "1", "開放@維修中", false, nullptr},
    };
    for (const Case& c : cases) {
        const VersionNotices notices = checkVersionClass(
            classReply({{"版本", c.cloudVersion}, {"遊戲狀態", c.state}}), c.build);
        // No notice and a null expectation are both mapped to "none", so one comparison covers the
        // cases with and without a text.
        EXPECT_EQ(notices.versionBehind, c.behind) << c.cloudVersion;
        EXPECT_EQ(notices.maintenanceText.value_or("none"), c.maintenance ? c.maintenance : "none")
            << c.state;
    }
}

TEST(Dunvel, ALostConnectionReconnectsOrWaitsForTheNetwork) {
    CloudWorld w;
    w.start();
    w.connect();
    w.completeLogin();
    // Holding the first connection keeps it alive after it is replaced, so it can be checked as
    // disposed and can still send late reports below.
    const auto first = w.dunvel->tg;
    // Raised by hand so that the lost connection can be seen to lower it.
    w.dunvel->GetDP = true;

    w.dunvel->CloudStateChanged(906, -1, *first);
    EXPECT_EQ(w.dunvel->tg, first) << "906 is only logged";
    EXPECT_FALSE(w.dunvel->斷線重聯);

    // The network must be gone before the 905 report, because that report either reconnects or
    // shows the panel depending on whether the network can be reached.
    w.reachable = false;
    w.dunvel->CloudStateChanged(905, -1, *first);
    EXPECT_TRUE(w.dunvel->斷線重聯);
    EXPECT_FALSE(w.dunvel->GetDP);
    EXPECT_TRUE(w.shown(w.dunvel->NoWifIPanel));
    w.dunvel->斷WiFi重新連線();
    EXPECT_TRUE(w.shown(w.dunvel->NoWifIPanel)) << "still no network: nothing happens";
    EXPECT_EQ(w.dunvel->tg, first);

    w.reachable = true;
    w.dunvel->斷WiFi重新連線();
    EXPECT_FALSE(w.shown(w.dunvel->NoWifIPanel));
    ASSERT_NE(w.dunvel->tg, first);
    EXPECT_TRUE(first->Disposed()) << "the lost connection is disposed";
    EXPECT_EQ(w.dunvel->tg->gameUserid(), "alice01");
    // The mark outlives the creation of the new connection, whose login has not completed at this
    // point.
    EXPECT_TRUE(w.dunvel->斷線重聯);

    // The reconnection's states show the overlay; its login reloads only the record.
    Dunvel::show(w.dunvel->LoadingblockPanel, false);
    w.dunvel->CloudStateChanged(300, 0, *w.dunvel->tg);
    EXPECT_TRUE(w.dunvel->busy());
    // The counts are taken just before the login, so the checks measure what the reconnection
    // adds: one record load, and no prize or key load.
    const int prizeLoads = w.cloud->count("Get " + w.prizes);
    const int recordLoads = w.cloud->count("Get " + w.record);
    w.completeLogin();
    EXPECT_EQ(w.cloud->count("Get " + w.prizes), prizeLoads);
    EXPECT_EQ(w.cloud->count("Get " + w.keys), 1);
    EXPECT_EQ(w.cloud->count("Get " + w.record), recordLoads + 1);
    // A report of the disposed connection is not taken for the new one's.
    w.dunvel->OnCompletion(204, *first);
    w.dunvel->CloudLaunch(204, *first);
    EXPECT_FALSE(w.shown(w.dunvel->LoginFailedPanel));
    EXPECT_FALSE(w.shown(w.dunvel->NoWifIPanel));
}

TEST(Dunvel, ALoginFailureShowsItsNoticesAndKeepsTheRememberedAccount) {
    CloudWorld w;
    // The remembered account starts a login by itself, which is why a connection exists here
    // without a call to connect.
    w.start(true);
    ASSERT_TRUE(w.dunvel->tg);
    EXPECT_TRUE(w.dunvel->busy());
    // Both callbacks receive the same code, and the panels are checked only after the two
    // together.
    w.dunvel->OnCompletion(204, *w.dunvel->tg);
    w.dunvel->CloudLaunch(204, *w.dunvel->tg);
    EXPECT_TRUE(w.shown(w.dunvel->LoginFailedPanel));
    EXPECT_TRUE(w.shown(w.dunvel->NoWifIPanel)) << "204: no messaging server could be located";
    EXPECT_FALSE(w.dunvel->busy());
    // A failed login must not erase the remembered account, or a passing network fault would make
    // the player type it again.
    EXPECT_EQ(platform::Preferences::instance().getString("帳號"), "alice01");

    // A launch refused at once (no SDK running) still ends the busy overlay.
    Dunvel::show(w.dunvel->LoginFailedPanel, false);
    // With the SDK stopped the launch fails inside 登入 itself, so no callback arrives later to end
    // the overlay.
    ASSERT_TRUE(w.sdk.shutdown());
    w.dunvel->登入();
    EXPECT_TRUE(w.shown(w.dunvel->LoginFailedPanel));
    EXPECT_FALSE(w.dunvel->busy());
}

TEST(Dunvel, TheRememberedAccountLogsInAtStartUnlessEmptyOrOffline) {
    {
        CloudWorld w;
        w.start(true);
        EXPECT_EQ(w.dunvel->username->text(), "alice01");
        EXPECT_EQ(w.dunvel->password->text(), "Sesame42");
        ASSERT_TRUE(w.dunvel->tg);
        EXPECT_EQ(w.dunvel->tg->gameUserid(), "alice01");
        // Setting the server is the only call so far, since the loads wait until the login has
        // completed.
        EXPECT_EQ(w.cloud->calls, std::vector<std::string>{"Server 127.0.0.1:9 https"});
        EXPECT_TRUE(w.dunvel->busy());
    }
    {
        CloudWorld w;
        // An account stored as an empty string is what logout leaves behind, and it must count as
        // no account.
        platform::Preferences::instance().setString("帳號", "");  // after a logout
        w.start();
        EXPECT_FALSE(w.dunvel->tg);
        EXPECT_FALSE(w.dunvel->busy());
    }
    {
        CloudWorld w;
        // The network is taken away before start, because start is where the check and the
        // automatic login happen.
        w.reachable = false;
        w.start(true);
        EXPECT_TRUE(w.shown(w.dunvel->NoWifIPanel));
        EXPECT_FALSE(w.dunvel->tg);
        EXPECT_EQ(w.dunvel->username->text(), "") << "nothing else runs";
    }
}

TEST(Dunvel, LogoutEndsTheConnectionAndEverythingItsLoginHeld) {
    CloudWorld w;
    w.start();
    w.connect();
    w.cloud->reply("Get " + w.prizes, 0, instanceReply("10", {{"書籤", "1@5@河岸書店"}}));
    w.completeLogin();
    const auto connection = w.dunvel->tg;
    // A merchant with a request on screen that is also waiting for another store's answer.
    w.cloud->reply("Get " + w.keys, 0, instanceReply("11", {{"河岸書店", "KEY-2"}}));
    // The key equals the value scripted for 河岸書店, which logs this player in as that store's
    // merchant.
    w.dunvel->金鑰 = "KEY-2";
    w.dunvel->GetKeyInstance();
    w.cloud->answerAll();
    // Redemption is enabled before the request comes in, and the request names a prize and the
    // store this merchant is logged in for.
    w.dunvel->setRedemptionEnabled(true);
    w.dunvel->OnPrivateMessageIn("兌換@書籤@bob02@河岸書店@100009", 0, *connection);
    // The other store's poid arrives before the player's own request to it is sent, so there is a
    // 兌換商家poid for the logout to reset.
    w.dunvel->OnSceneMessageIn("商家poid@胡蘿蔔咖啡@100007", 0, *w.dunvel->sn);
    w.dunvel->兌換商品訊息送出("兌換@書籤@alice01@胡蘿蔔咖啡@100008");
    // These conditions stop the test early if the setup did not take hold. Without them the
    // cleared states expected after the logout would prove nothing.
    ASSERT_TRUE(w.dunvel->merchantRedemption().目前兌換中());
    ASSERT_TRUE(w.dunvel->playerRedemption().等待兌換());
    ASSERT_FALSE(w.catalog->商家獎品庫.empty());

    auto& menu = w.engine().createObject("Menu");
    auto& logout = menu.addComponent<登入登出>();
    // One step lets the runner process the new component before its 登出 is called.
    w.runner.step();
    logout.登出();

    EXPECT_FALSE(w.dunvel->tg);
    EXPECT_TRUE(connection->Disposed());
    EXPECT_FALSE(w.dunvel->sn);
    const MerchantRedemption& merchant = w.dunvel->merchantRedemption();
    const PlayerRedemption& player = w.dunvel->playerRedemption();
    // A single check covers six flags, so any one of them left set by the logout fails it.
    EXPECT_FALSE(merchant.商家登入中() || merchant.兌換啟用() || merchant.目前兌換中() ||
                 player.等待兌換() || player.兌換成功() || w.dunvel->可以接收DP資料);
    EXPECT_EQ(merchant.商家名稱(), "");
    EXPECT_EQ(player.兌換商家(), "");
    EXPECT_EQ(player.兌換商家poid(), 0u);
    EXPECT_EQ(merchant.playerPoid(), 0u);
    EXPECT_FALSE(w.shown(w.dunvel->商家接收兌換->交易panel));
    EXPECT_TRUE(w.catalog->商家獎品庫.empty());
    EXPECT_TRUE(w.shown(w.dunvel->登入panel));
    EXPECT_EQ(w.dunvel->username->text(), "");
    // The default "x" tells an entry stored as empty from one that is missing: the logout writes
    // the empty account. The password, in contrast, is removed from the secret store.
    EXPECT_EQ(platform::Preferences::instance().getString("帳號", "x"), "");
    EXPECT_FALSE(platform::SecretStore::instance().load("密碼"));
    EXPECT_FALSE(menu.activeSelf());

    // Saves after the logout go nowhere (and are logged).
    w.dunvel->儲存XP("5");
    // The calls were not cleared in this test, so the zero covers the login and the redemptions as
    // well as the save after the logout.
    EXPECT_EQ(w.cloud->count("Set "), 0);
    w.runner.step();  // the retired connection is released
}

}  // namespace
}  // namespace game::testing
